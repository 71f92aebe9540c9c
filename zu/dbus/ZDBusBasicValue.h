#pragma once

#include <cstdint>

// Storage for one basic value as sd_bus_message_read_basic writes it (a
// boolean is an int there; strings and paths point into the message).
union ZDBusBasicValue {
    uint8_t y;
    int b;
    int16_t n;
    uint16_t q;
    int32_t i;
    uint32_t u;
    int64_t x;
    uint64_t t;
    double d;
    const char *s;
};
