// The simulator must never be what a measurement of the plug-in measures. Its
// Properties.Get round trip is compared in the same run with the bus daemon's
// own GetId (answered by the daemon: two hops) and with a bare sd-bus service
// doing nothing per call (four hops, like any call to a service: the floor),
// and its fix rate to one client is measured up to the client's socket.
#include <benchmark/benchmark.h>
#include <support/BusConnection.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <systemd/sd-bus.h>

#include "DrainingClient.h"
#include "EchoService.h"
#include "support/PrivateBus.h"
#include "support/SimulatorProcess.h"

namespace {

constexpr const char *service = "org.freedesktop.GeoClue2";
constexpr const char *managerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char *controlPath = "/io/zuframework/GeoClue2Simulator";
constexpr const char *controlInterface = "io.zuframework.GeoClue2Simulator.Control";
constexpr auto deliveryTimeout = std::chrono::seconds(30);

sd_bus *connectTo(const std::string &address)
{
    sd_bus *bus = nullptr;
    zutest::openBusAt(address, &bus);
    return bus;
}

// One private bus, one simulator and one bare service for the whole run.
struct World
{
    zutest::PrivateBus bus;
    std::unique_ptr<zutest::SimulatorProcess> simulator;
    simbench::EchoService echo;
    sd_bus *caller = nullptr;

    World()
    {
        simulator = std::make_unique<zutest::SimulatorProcess>(bus.address());
        if (bus.isRunning() && simulator->start() && echo.start(bus.address()))
            caller = connectTo(bus.address());
    }
    ~World() { sd_bus_flush_close_unref(caller); }

    // The call log grows with every call; clear it between runs.
    void resetSimulator() const
    {
        sd_bus_call_method(caller, service, controlPath, controlInterface, "Reset", nullptr,
                           nullptr, "");
    }
};

World &world()
{
    static World instance;
    return instance;
}

// Seconds per call, printed with its SI prefix ("63.2us").
benchmark::Counter perCall(const benchmark::State &state)
{
    return benchmark::Counter(static_cast<double>(state.iterations()),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

int getTrivial(sd_bus *bus, const char *destination, const char *path, const char *interface,
               const char *property)
{
    uint32_t value = 0;
    return sd_bus_get_property_trivial(bus, destination, path, interface, property, nullptr, 'u',
                                       &value);
}

void BM_DaemonGetId(benchmark::State &state)
{
    sd_bus *bus = world().caller;
    if (!bus) {
        state.SkipWithError("no private bus, simulator or bare service");
        return;
    }
    for (auto _ : state) {
        sd_bus_message *reply = nullptr;
        const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "GetId", nullptr, &reply, "");
        sd_bus_message_unref(reply);
        if (r < 0) {
            state.SkipWithError("GetId failed");
            break;
        }
    }
    state.counters["per_call"] = perCall(state);
}

void propertyGetLoop(benchmark::State &state, const char *destination, const char *path,
                     const char *interface, const char *property)
{
    sd_bus *bus = world().caller;
    if (!bus) {
        state.SkipWithError("no private bus, simulator or bare service");
        return;
    }
    for (auto _ : state) {
        if (getTrivial(bus, destination, path, interface, property) < 0) {
            state.SkipWithError("Properties.Get failed");
            break;
        }
    }
    state.counters["per_call"] = perCall(state);
}

void BM_BareServicePropertyGet(benchmark::State &state)
{
    using simbench::EchoService;
    propertyGetLoop(state, EchoService::name, EchoService::path, EchoService::interface,
                    EchoService::property);
}

void BM_SimulatorPropertyGet(benchmark::State &state)
{
    propertyGetLoop(state, service, managerPath, "org.freedesktop.GeoClue2.Manager",
                    "AvailableAccuracyLevel");
    world().resetSimulator();
}

// The two Properties.Get round trips in turns, each timed on its own, so that
// a load that changes during the run weighs on both alike: the ratio of their
// sums is what the simulator adds over a bare service.
void BM_SimulatorOverBareService(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    using simbench::EchoService;
    sd_bus *bus = world().caller;
    if (!bus) {
        state.SkipWithError("no private bus, simulator or bare service");
        return;
    }
    Clock::duration simulator{}, bare{};
    for (auto _ : state) {
        const auto start = Clock::now();
        int r = getTrivial(bus, EchoService::name, EchoService::path, EchoService::interface,
                           EchoService::property);
        const auto middle = Clock::now();
        if (r >= 0)
            r = getTrivial(bus, service, managerPath, "org.freedesktop.GeoClue2.Manager",
                           "AvailableAccuracyLevel");
        bare += middle - start;
        simulator += Clock::now() - middle;
        if (r < 0) {
            state.SkipWithError("Properties.Get failed");
            break;
        }
    }
    world().resetSimulator();
    if (bare.count() > 0)
        state.counters["sim_over_bare"] =
            static_cast<double>(simulator.count()) / static_cast<double>(bare.count());
}

int sendFix(sd_bus *bus, double latitude)
{
    sd_bus_message *call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, service, controlPath, controlInterface,
                                           "PublishLocation");
    if (r >= 0)
        r = sd_bus_message_set_expect_reply(call, 0);
    if (r >= 0)
        r = sd_bus_message_append(call, "a{sv}", 3, "Latitude", "d", latitude, "Longitude", "d",
                                  8.5, "Accuracy", "d", 5.0);
    if (r >= 0)
        r = sd_bus_send(bus, call, nullptr);
    sd_bus_message_unref(call);
    return r;
}

// Fixes from the control interface until the client has read every
// LocationUpdated: the whole path, the bus daemon's two hops included.
void BM_PublishFixesToOneClient(benchmark::State &state)
{
    sd_bus *bus = world().caller;
    simbench::DrainingClient client;
    if (!bus || !client.start(world().bus.address())) {
        state.SkipWithError("no started client");
        return;
    }
    const int batch = 1000;
    double latitude = 47.0;
    uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            latitude += 1e-6;
            if (sendFix(bus, latitude) < 0)
                state.SkipWithError("PublishLocation failed");
        }
        sent += batch;
        // What sd_bus_send could not write at once is still queued here.
        sd_bus_flush(bus);
        if (!client.waitForUpdates(sent, deliveryTimeout)) {
            state.SkipWithError("the client did not get every fix in time");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}

BENCHMARK(BM_DaemonGetId)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareServicePropertyGet)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SimulatorPropertyGet)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SimulatorOverBareService)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PublishFixesToOneClient)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the time per call of each round trip (the median over repetitions
// when there are several) to print their ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = run.run_name.function_name;
            if (median || !m_haveMedian[name])
                m_perCall[name] = run.GetAdjustedRealTime();
            m_haveMedian[name] = m_haveMedian[name] || median;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const double getId = at("BM_DaemonGetId"), bare = at("BM_BareServicePropertyGet"),
                     simulator = at("BM_SimulatorPropertyGet");
        if (getId > 0 && simulator > 0)
            std::printf("simulator Properties.Get / daemon GetId: %.2f (two more hops)\n",
                        simulator / getId);
        if (getId > 0 && bare > 0)
            std::printf("bare service Properties.Get / daemon GetId: %.2f (the floor for four "
                        "hops)\n",
                        bare / getId);
        if (bare > 0 && simulator > 0)
            std::printf("simulator / bare service Properties.Get: %.2f (target: within 1.10)\n",
                        simulator / bare);
    }

private:
    double at(const std::string &name) const
    {
        const auto it = m_perCall.find(name);
        return it == m_perCall.end() ? 0 : it->second;
    }

    std::map<std::string, double> m_perCall;
    std::map<std::string, bool> m_haveMedian;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
