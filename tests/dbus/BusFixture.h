#pragma once

#include "TestService.h"
#include <support/LoopWait.h>

#include <gtest/gtest.h>
#include <zu/dbus/ZDBusConnection.h>

// The test service on the private system bus and our shared connection to it.
class BusFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.isReady()) << "the test service could not start on the bus";
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().c_str();
    }

    const ZString serviceName = ZString(TestService::defaultName());
    TestService service;
    ZDBusConnection bus = ZDBusConnection::systemBus();
};
