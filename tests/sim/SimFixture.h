/*
 * Gives each test a bus of its own, with the simulator started on it only when the test calls
 * startSimulator, so the test picks the options. The control connection and the client then join
 * at the same bus address, and startedClient takes a connected peer as far as Start.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestClient.h"
#include "support/PrivateBus.h"
#include "support/SimulatorControl.h"
#include "support/SimulatorProcess.h"

namespace simtest {

inline constexpr const char *managerPath = "/org/freedesktop/GeoClue2/Manager";
inline constexpr const char *managerInterface = "org.freedesktop.GeoClue2.Manager";
inline constexpr const char *clientInterface = "org.freedesktop.GeoClue2.Client";
inline constexpr const char *locationInterface = "org.freedesktop.GeoClue2.Location";
inline constexpr const char *accessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// A private bus with the simulator on it, a control connection and one client.
class SimFixture : public testing::Test
{
protected:
    void startSimulator(std::vector<std::string> args = {})
    {
        // A failed ASSERT leaves this function, not the test body: if the first start fails,
        // control and client are still null there.
        ASSERT_TRUE(bus.isRunning());
        simulator = std::make_unique<zutest::SimulatorProcess>(bus.address(), std::move(args));
        ASSERT_TRUE(simulator->start());
        control = std::make_unique<zutest::SimulatorControl>(bus.address());
        client = std::make_unique<TestClient>(bus.address());
        ASSERT_TRUE(control->isConnected());
        ASSERT_TRUE(client->isConnected());
    }

    // GetClient, DesktopId, zero thresholds and exact accuracy written, Start:
    // the client's path.
    std::string startedClient(TestClient &peer, const std::string &desktopId = "zu-sim-test")
    {
        std::string path = peer.getClient();
        // ASSERT needs a void function, so failures here are only recorded and the path is
        // returned regardless.
        EXPECT_EQ(peer.setString(path, "DesktopId", desktopId), "");
        EXPECT_EQ(peer.setUint(path, "TimeThreshold", 0), "");
        EXPECT_EQ(peer.setUint(path, "RequestedAccuracyLevel", 8), "");
        std::string error;
        peer.call(path, clientInterface, "Start", &error);
        EXPECT_EQ(error, "");
        return path;
    }

    // Declared first, so destroyed last, after the connections and the simulator that use its
    // address.
    zutest::PrivateBus bus;
    std::unique_ptr<zutest::SimulatorProcess> simulator;
    std::unique_ptr<zutest::SimulatorControl> control;
    std::unique_ptr<TestClient> client;
};

} // namespace simtest
