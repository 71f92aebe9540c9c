// Bus calls per position, counted rather than timed: the simulator's call log
// gives every call the consumer makes to the service, a bus monitor every call
// it makes to the bus daemon. Run under the simulator:
//
//   zu-geoclue-sim --private --exec zu-bench-calls plugin|bare POSITIONS
//
// Prints "first=N per_position=X positions=P" for the service calls, the first
// position's calls in order, and the bus-daemon calls by member.
//
// The first fix is published only once the consumer has started its client:
// a service that already holds a fix announces it before the Start reply (as
// GeoClue 2.6 does), and the count to the first position would then depend on
// when the fix happened to come. From a service without a fix yet, the road is
// always CreateClient, three writes, Start, the Client's Location, seven reads.
#include "BareGeoclueClient.h"
#include "BusMonitor.h"
#include "FixPublisher.h"
#include "PluginSession.h"

#include "support/SimulatorControl.h"

#include <zu/core/ZCoreApplication.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
const std::string locationProperties[] = {"Get:Latitude",  "Get:Longitude", "Get:Altitude",
                                          "Get:Timestamp", "Get:Accuracy",  "Get:Speed",
                                          "Get:Heading"};

bool isLocationRead(const std::string &member)
{
    for (const std::string &name : locationProperties) {
        if (member == name)
            return true;
    }
    return false;
}

int report(const std::vector<zutest::CallRecord> &log, const std::vector<BusMonitor::Call> &daemon,
           uint64_t positions)
{
    if (log.empty()) {
        std::fprintf(stderr, "zu-bench-calls: empty call log\n");
        return 1;
    }
    const std::string consumer = log.front().sender;
    std::size_t reads = 0, setup = 0, firstEnd = 0;
    std::string firstCalls;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].sender != consumer)
            continue;
        isLocationRead(log[i].member) ? ++reads : ++setup;
        if (reads == 7 && firstEnd == 0) {
            firstEnd = i + 1;
            for (std::size_t j = 0; j < firstEnd; ++j)
                firstCalls += (j ? "," : "") + log[j].member;
        }
    }
    std::printf("service_calls total=%zu first=%zu setup=%zu per_position=%.3f positions=%llu\n",
                log.size(), firstEnd, setup,
                static_cast<double>(reads) / static_cast<double>(positions),
                static_cast<unsigned long long>(positions));
    std::printf("first_position_calls %s\n", firstCalls.c_str());
    std::map<std::string, int> byMember;
    for (const BusMonitor::Call &call : daemon) {
        if (call.sender == consumer)
            ++byMember[call.member];
    }
    std::string list;
    int total = 0;
    for (const auto &[member, count] : byMember) {
        list += (list.empty() ? "" : ",") + member + "=" + std::to_string(count);
        total += count;
    }
    std::printf("daemon_calls total=%d %s\n", total, list.c_str());
    return 0;
}
} // namespace

// Starts `publisher` from a thread of its own once the simulator's call log
// shows a Start: the consumer runs its loop (or blocks in its run) meanwhile.
class PublishAfterStart
{
public:
    PublishAfterStart(FixPublisher &publisher, const char *address)
        : m_thread([this, &publisher, address = std::string(address)] {
              zutest::SimulatorControl watcher(address);
              while (!m_stop && watcher.isConnected()) {
                  for (const zutest::CallRecord &call : watcher.callLog()) {
                      if (call.member == "Start") {
                          m_started = publisher.start();
                          return;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {}
    ~PublishAfterStart() { join(); }
    PublishAfterStart(const PublishAfterStart &) = delete;
    PublishAfterStart &operator=(const PublishAfterStart &) = delete;

    // True when the publisher was started.
    bool join()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_started;
    }

private:
    std::atomic<bool> m_stop{false};
    bool m_started = false;
    std::thread m_thread;
};

int main(int argc, char **argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "plugin") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: zu-bench-calls plugin|bare POSITIONS\n");
        return 2;
    }
    const char *address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    zutest::SimulatorControl control(address ? address : "");
    BusMonitor monitor;
    if (!control.isConnected() || !monitor.isActive())
        return 1;
    // A stored last position would be emitted without any call.
    if (const char *home = std::getenv("XDG_DATA_HOME"))
        unlink((std::string(home) + "/zuposition-geoclue2").c_str());
    const uint64_t target = std::strtoull(argv[2], nullptr, 10);
    FixPublisher::Counter counter;
    uint64_t positions = 0;
    std::vector<zutest::CallRecord> log;
    {
        ZCoreApplication app(argc, argv);
        // One fix at a time: the log then holds whole positions only.
        FixPublisher publisher(counter, 1);
        if (std::strcmp(argv[1], "plugin") == 0) {
            PluginSession session(&app);
            if (!session.isValid())
                return 1;
            session.onPosition([&](const ZGeoPositionInfo &) {
                counter.add();
                if (++positions >= target)
                    PluginSession::quit();
            });
            PublishAfterStart starter(publisher, address ? address : "");
            session.run();
            const bool published = starter.join();
            publisher.stop();
            if (!published)
                return 1;
            log = control.callLog();
        } else {
            BareGeoclueClient client;
            client.onPosition([&](const BareGeoclueClient::Position &) {
                counter.add();
                if (++positions >= target)
                    client.stop();
            });
            PublishAfterStart starter(publisher, address ? address : "");
            const bool ran = client.start("zu-bench") && client.run();
            const bool published = starter.join();
            publisher.stop();
            if (!ran || !published)
                return 1;
            log = control.callLog();
        }
    }
    return report(log, monitor.drain(), positions);
}
