#pragma once

#include "ZDBusValue.h"

#include <systemd/sd-bus.h>

#include <vector>

// Copies values between an sd_bus_message and owned value trees.
class ZDBusMessageCodec
{
public:
    // Reads every value left at the message's current level. Negative errno on failure.
    static int read(sd_bus_message *message, std::vector<ZDBusValue> &out);
    // Appends one value. Negative errno on failure (a signature sd-bus rejects, say).
    static int write(sd_bus_message *message, const ZDBusValue &value);
    // Reads the next value, which must be the basic type `type`, into `value`:
    // 1 when read, 0 at the end of the current container (nothing read),
    // negative errno on failure.
    static int readBasic(sd_bus_message *message, char type, ZDBusValue &value);

private:
    static int writeBasic(sd_bus_message *message, const ZDBusValue &value);
};
