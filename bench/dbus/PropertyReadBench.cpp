// What a proxy adds to a synchronous property read: the same Get through
// ZDBusAbstractInterface and through bare sd_bus_get_property, one service,
// one run. Prints the ratio of the two (the aim is 1.10 or less).
#include "TestInterface.h"
#include "TestService.h"

#include <benchmark/benchmark.h>
#include <support/PrivateBus.h>
#include <zu/dbus/ZDBusConnection.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// Members are destroyed in reverse order of declaration, so the daemon goes last, after the
// service and both client connections have had their use of it.
struct Setup
{
    zutest::PrivateBus daemon;
    std::unique_ptr<TestService> service;
    std::unique_ptr<TestInterface> proxy;
    sd_bus *raw = nullptr;

    bool start()
    {
        if (!daemon.isRunning())
            return false;
        // This comes before the proxy and sd_bus_open_system, which both look up the system bus:
        // they have to find the private daemon there. The service is given the address directly.
        daemon.exportAsSystemBus();
        service = std::make_unique<TestService>(TestService::defaultName(), daemon.address());
        proxy =
            std::make_unique<TestInterface>(ZString(TestService::defaultName()),
                                            TestService::ObjectPath, ZDBusConnection::systemBus());
        // The raw connection is opened last and only if the service and the proxy are usable.
        // Otherwise raw stays null, which the destructor's sd_bus_flush_close_unref accepts.
        return service->isReady() && proxy->isValid() && sd_bus_open_system(&raw) >= 0;
    }
    ~Setup()
    {
        proxy.reset();
        sd_bus_flush_close_unref(raw);
    }
};

// Benchmark functions receive nothing but their State, so they reach the fixture through this
// pointer. main sets it before any benchmark runs.
Setup *setup = nullptr;

void proxyPropertyRead(benchmark::State &state)
{
    for (auto _ : state) {
        const ZVariant value = setup->proxy->property("Count");
        if (value.toUInt() != 42U)
            state.SkipWithError("wrong value");
        benchmark::DoNotOptimize(value);
    }
}

void bareSdBusPropertyRead(benchmark::State &state)
{
    // Built outside the loop, so that the string's construction is not timed.
    const std::string name = TestService::defaultName();
    for (auto _ : state) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message *reply = nullptr;
        int32_t value = 0;
        const int r = sd_bus_get_property(setup->raw, name.c_str(), TestService::ObjectPath,
                                          TestService::Interface, "Count", &error, &reply, "i");
        // The reply is decoded inside the timed loop because the proxy also delivers a decoded
        // value. The read is skipped when the call failed and there is no reply.
        if (r < 0 || sd_bus_message_read(reply, "i", &value) < 0 || value != 42)
            state.SkipWithError("bare read failed");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        benchmark::DoNotOptimize(value);
    }
}

BENCHMARK(proxyPropertyRead)->MinTime(1.0);
BENCHMARK(bareSdBusPropertyRead)->MinTime(1.0);

// Keeps each benchmark's time per iteration, to report the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions the median stands for the benchmark, else its one run.
        for (const Run &run : runs) {
            // The bare function name, without suffixes such as the minimum time, so that the
            // lookups in main match.
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // The "/median" key marks that a median has been stored, after which single runs no
            // longer replace it. With three repetitions, each run overwrites the one before and
            // the median then overwrites the third.
            if (run.run_type == Run::RT_Aggregate || !times.count(name + "/median")) {
                times[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
                if (run.run_type == Run::RT_Aggregate)
                    times[name + "/median"] = times[name];
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> times; // real, CPU
};

} // namespace

int main(int argc, char **argv)
{
    Setup local;
    if (!local.start()) {
        std::fprintf(stderr, "cannot start the private bus and the test service\n");
        return 1;
    }
    setup = &local;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A benchmark that was filtered out on the command line has no entry, and operator[] then
    // yields 0 and 0. The test below keeps such a zero from becoming a divisor. With 110 for the
    // proxy and 100 for the bare read, the line shows 1.100.
    const auto proxy = reporter.times["proxyPropertyRead"];
    const auto bare = reporter.times["bareSdBusPropertyRead"];
    if (bare.first > 0 && bare.second > 0)
        std::printf("proxy / bare sd-bus property read: %.3f real, %.3f CPU (aim: 1.10 or less)\n",
                    proxy.first / bare.first, proxy.second / bare.second);
    return 0;
}
