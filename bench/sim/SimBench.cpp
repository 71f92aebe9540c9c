// The simulator must never be what a measurement of the plug-in measures: its
// Properties.Get round trip is compared with the bus daemon's own GetId round
// trip in the same run, and its fix rate to one client that reads nothing is
// measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <systemd/sd-bus.h>

#include "support/PrivateBus.h"
#include "support/SimulatorProcess.h"

namespace {

constexpr const char *service = "org.freedesktop.GeoClue2";
constexpr const char *managerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char *controlPath = "/io/zuframework/GeoClue2Simulator";
constexpr const char *controlInterface = "io.zuframework.GeoClue2Simulator.Control";

sd_bus *connectTo(const std::string &address)
{
    sd_bus *bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0) {
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    return bus;
}

// One private bus and one simulator for the whole run.
struct World
{
    zutest::PrivateBus bus;
    std::unique_ptr<zutest::SimulatorProcess> simulator;
    sd_bus *caller = nullptr;

    World()
    {
        simulator = std::make_unique<zutest::SimulatorProcess>(bus.address());
        if (bus.isRunning() && simulator->start())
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

double g_getSeconds = 0;
double g_getIdSeconds = 0;

void BM_DaemonGetId(benchmark::State &state)
{
    sd_bus *bus = world().caller;
    if (!bus) {
        state.SkipWithError("no private bus or simulator");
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
    state.counters["us_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SimulatorPropertyGet(benchmark::State &state)
{
    sd_bus *bus = world().caller;
    if (!bus) {
        state.SkipWithError("no private bus or simulator");
        return;
    }
    for (auto _ : state) {
        uint32_t level = 0;
        const int r = sd_bus_get_property_trivial(bus, service, managerPath,
                                                  "org.freedesktop.GeoClue2.Manager",
                                                  "AvailableAccuracyLevel", nullptr, 'u', &level);
        if (r < 0) {
            state.SkipWithError("Properties.Get failed");
            break;
        }
    }
    world().resetSimulator();
    state.counters["us_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A started client on its own connection that never reads its messages.
sd_bus *startedSilentClient(const std::string &address)
{
    sd_bus *client = connectTo(address);
    if (!client)
        return nullptr;
    sd_bus_message *reply = nullptr;
    const char *path = nullptr;
    int r = sd_bus_call_method(client, service, managerPath, "org.freedesktop.GeoClue2.Manager",
                               "GetClient", nullptr, &reply, "");
    if (r >= 0)
        r = sd_bus_message_read(reply, "o", &path);
    const std::string clientPath = r >= 0 ? path : "";
    sd_bus_message_unref(reply);
    if (r >= 0)
        r = sd_bus_set_property(client, service, clientPath.c_str(),
                                "org.freedesktop.GeoClue2.Client", "DesktopId", nullptr, "s",
                                "zu-sim-bench");
    if (r >= 0)
        r = sd_bus_call_method(client, service, clientPath.c_str(),
                               "org.freedesktop.GeoClue2.Client", "Start", nullptr, nullptr, "");
    if (r < 0) {
        sd_bus_flush_close_unref(client);
        return nullptr;
    }
    return client;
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

void BM_PublishFixesToOneClient(benchmark::State &state)
{
    sd_bus *bus = world().caller;
    sd_bus *client = bus ? startedSilentClient(world().bus.address()) : nullptr;
    if (!client) {
        state.SkipWithError("no started client");
        return;
    }
    const int batch = 1000;
    double latitude = 47.0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            latitude += 1e-6;
            if (sendFix(bus, latitude) < 0)
                state.SkipWithError("PublishLocation failed");
        }
        // The simulator serves in order: its answer to Ping follows every fix.
        sd_bus_call_method(bus, service, controlPath, "org.freedesktop.DBus.Peer", "Ping", nullptr,
                           nullptr, "");
    }
    state.SetItemsProcessed(state.iterations() * batch);
    sd_bus_flush_close_unref(client);
}

BENCHMARK(BM_DaemonGetId)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SimulatorPropertyGet)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PublishFixesToOneClient)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the per-call times of the two round trips to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const double perCall = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("BM_DaemonGetId") == 0)
                g_getIdSeconds = perCall;
            if (run.benchmark_name().find("BM_SimulatorPropertyGet") == 0)
                g_getSeconds = perCall;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_getIdSeconds > 0 && g_getSeconds > 0)
        std::printf("Properties.Get / GetId round trip ratio: %.2f (target: within 1.5)\n",
                    g_getSeconds / g_getIdSeconds);
    benchmark::Shutdown();
    return 0;
}
