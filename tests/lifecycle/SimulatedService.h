#pragma once

#include <support/PrivateBus.h>
#include <support/SimulatorControl.h>
#include <support/SimulatorProcess.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One published fix, told apart from every other of the run by its coordinates.
struct PublishedFix
{
    double latitude = 0;
    double longitude = 0;
};

// The simulator on a private bus of this process, announced as the system bus
// (or on a bus given), with its control connection. The service can be killed and started again on
// the same bus; the bus itself lives as long as this object.
class SimulatedService
{
public:
    SimulatedService() = default;
    ~SimulatedService();
    SimulatedService(const SimulatedService &) = delete;
    SimulatedService &operator=(const SimulatedService &) = delete;

    // The bus and the first simulator; false (said on stderr) when either
    // fails. With a `busAddress`, the simulator serves on that bus (the system
    // bus of the portal's GeoClue2) and this object makes none.
    bool start(bool verbose, const std::string &busAddress = {});
    bool isUp() const { return m_simulator != nullptr; }
    void kill();
    // A new simulator when none runs; true when one runs afterwards.
    bool restart();
    zutest::SimulatorControl &control() { return *m_control; }

    // The next fix of the run: new coordinates, and a time stamp 1000 s after
    // the previous one, so that no update interval of a sequence holds it back.
    std::optional<PublishedFix> publishNext();
    // The clients of `owner` (of every peer when empty) on the service;
    // nullopt when the service does not answer.
    std::optional<std::vector<zutest::SimClient>> clientsOf(const std::string &owner);

private:
    std::unique_ptr<zutest::PrivateBus> m_bus;
    std::string m_address;
    std::unique_ptr<zutest::SimulatorProcess> m_simulator;
    std::unique_ptr<zutest::SimulatorControl> m_control;
    uint64_t m_published = 0;
    bool m_verbose = false;
};
