#pragma once

#include <zu/core/ZMetaType.h>
#include <zu/dbus/ZDBusArgument.h>

#include <cstdint>

// A registered value type with a (tt) bus form, like a service's time stamp.
struct TestTimestamp
{
    uint64_t seconds = 0;
    uint64_t microseconds = 0;
};

Z_DECLARE_METATYPE(TestTimestamp)

inline ZDBusArgument &operator<<(ZDBusArgument &a, const TestTimestamp &t)
{
    a.beginStructure();
    a << t.seconds << t.microseconds;
    return a.endStructure();
}

inline const ZDBusArgument &operator>>(const ZDBusArgument &a, TestTimestamp &t)
{
    a.beginStructure();
    a >> t.seconds >> t.microseconds;
    return a.endStructure();
}
