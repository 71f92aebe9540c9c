#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sd_bus;

namespace zutest {

// A value served with exactly this bus type: d, i, u, b, s or (tt).
using SimValue =
    std::variant<double, int32_t, uint32_t, bool, std::string, std::pair<uint64_t, uint64_t>>;

struct CallRecord
{
    std::string sender;    // unique name of the caller
    std::string member;    // "GetClient", "Start", "Get:Latitude", "Set:DesktopId", ...
    std::string arguments; // the simulator's summary of the arguments
};

struct SimClient
{
    std::string path;  // the Client object's path
    std::string owner; // unique name of the peer it serves
    bool active = false;
};

// Drives the simulator through io.zuframework.GeoClue2Simulator.Control, from a
// bus connection of its own (so its calls never show as the application's).
// Every call is synchronous with a bounded timeout; false when it fails.
class SimulatorControl
{
public:
    explicit SimulatorControl(const std::string &busAddress);
    ~SimulatorControl();
    SimulatorControl(const SimulatorControl &) = delete;
    SimulatorControl &operator=(const SimulatorControl &) = delete;

    bool isConnected() const { return m_bus != nullptr; }

    bool publishLocation(const std::map<std::string, SimValue> &properties);
    bool publish(double latitude, double longitude); // with a current timestamp
    bool setAvailableAccuracyLevel(uint32_t level);
    bool setProperty(const std::string &objectKind, const std::string &name, const SimValue &value);
    bool failNext(const std::string &member, const std::string &errorName,
                  const std::string &errorMessage);
    bool delayNext(const std::string &member, uint32_t milliseconds);
    bool dropNext(const std::string &member);
    std::vector<CallRecord> callLog();
    std::vector<CallRecord> callLogFrom(const std::string &sender); // only that caller's
    // Every client the service holds; nullopt when the call failed.
    std::optional<std::vector<SimClient>> clients();
    bool reset();

private:
    sd_bus *m_bus = nullptr;
};

} // namespace zutest
