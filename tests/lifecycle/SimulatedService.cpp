/*
 * Runs the simulator as a separate process on one bus and publishes numbered fixes through a
 * control connection. start() settles the bus address, opens the control connection and launches
 * the first simulator through restart(). After that kill() and restart() swap the process while
 * the address and the control connection stay. Whether m_simulator is set decides if publishNext()
 * and clientsOf() ask the service at all.
 */
#include "SimulatedService.h"

#include <csignal>
#include <cstdio>
#include <utility>

SimulatedService::~SimulatedService()
{
    m_control.reset();
    m_simulator.reset();
    m_bus.reset();
}

bool SimulatedService::start(bool verbose, const std::string &busAddress)
{
    m_verbose = verbose;
    m_address = busAddress;
    if (m_address.empty()) {
        m_bus = std::make_unique<zutest::PrivateBus>();
        if (!m_bus->isRunning()) {
            std::fprintf(stderr, "lifecycle: the private bus did not start\n");
            return false;
        }
        m_bus->exportAsSystemBus(); // before the framework's first system-bus connection
        m_address = m_bus->address();
    }
    m_control = std::make_unique<zutest::SimulatorControl>(m_address);
    if (!restart() || !m_control->isConnected()) {
        std::fprintf(stderr, "lifecycle: the simulator did not start\n");
        return false;
    }
    return true;
}

void SimulatedService::kill()
{
    if (m_simulator)
        m_simulator->kill(SIGKILL);
    m_simulator.reset();
}

bool SimulatedService::restart()
{
    if (m_simulator)
        return true;
    // Held in a local until it has started, so that a failed start leaves isUp() false and a later
    // restart() tries again.
    auto simulator = std::make_unique<zutest::SimulatorProcess>(m_address);
    if (!m_verbose)
        simulator->redirectStderr("/dev/null");
    if (!simulator->start())
        return false;
    m_simulator = std::move(simulator);
    return true;
}

std::optional<PublishedFix> SimulatedService::publishNext()
{
    if (!isUp())
        return std::nullopt;
    // Counted before publishing, so a failed publish uses up its number. Fix 1 is -59.999, -169.9
    // at 1700001000; the longitudes come round again after 3400 fixes, the latitudes after 120000.
    const uint64_t n = ++m_published;
    // Latitudes within ±60°, a step of 0.001° (about 100 m) between fixes.
    const PublishedFix fix{-60.0 + static_cast<double>(n % 120000) * 0.001,
                           -170.0 + static_cast<double>(n % 3400) * 0.1};
    const std::pair<uint64_t, uint64_t> timestamp{1700000000ULL + n * 1000ULL, 0};
    if (!m_control->publishLocation({{"Latitude", fix.latitude},
                                     {"Longitude", fix.longitude},
                                     {"Accuracy", 5.0},
                                     {"Timestamp", timestamp}}))
        return std::nullopt;
    return fix;
}

std::optional<std::vector<zutest::SimClient>> SimulatedService::clientsOf(const std::string &owner)
{
    // A killed service has no clients, which is a definite answer, unlike nullopt.
    if (!isUp())
        return std::vector<zutest::SimClient>{};
    auto all = m_control->clients();
    if (all && !owner.empty())
        std::erase_if(*all, [&](const zutest::SimClient &client) { return client.owner != owner; });
    return all;
}
