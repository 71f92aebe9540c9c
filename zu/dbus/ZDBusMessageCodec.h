#pragma once

#include "ZDBusValue.h"

#include <systemd/sd-bus.h>

#include <cstddef>
#include <string>
#include <vector>

// Copies values between an sd_bus_message and owned value trees.
//
// What a read builds is bounded: a tree costs about sizeof(ZDBusValue) per
// value, many times the value's size on the bus (a byte array of 8 MiB would
// take about 900 MiB), and a peer may send a message of 128 MiB. A read stops
// with -E2BIG when its values would cost more than DecodeLimit; the contents
// of a variant that would not fit in what is left are not decoded at all but
// skipped, and the variant is left empty (it reads as no value), so that one
// large value in a vardict costs nothing and spoils none of the others.
class ZDBusMessageCodec
{
public:
    static constexpr std::size_t DecodeLimit = std::size_t{4} << 20;

    // Reads every value left at the message's current level, within
    // DecodeLimit. Negative errno on failure.
    static int read(sd_bus_message *message, std::vector<ZDBusValue> &out);
    // Reads the next value, in what is left of `budget` (bytes of tree),
    // which it lowers: 1 when read, 0 at the end of the current container,
    // negative errno on failure (-E2BIG when it does not fit).
    static int readOne(sd_bus_message *message, ZDBusValue &value, std::size_t &budget);
    // The complete signature of the next value ("d", "a{sv}", "(tt)"), read
    // without decoding it; empty at the end of the current container or when
    // the message cannot be read.
    static std::string nextSignature(sd_bus_message *message);
    // Appends one value. Negative errno on failure (a signature sd-bus rejects, say).
    static int write(sd_bus_message *message, const ZDBusValue &value);
    // Reads the next value, which must be the basic type `type`, into `value`:
    // 1 when read, 0 at the end of the current container (nothing read),
    // negative errno on failure.
    static int readBasic(sd_bus_message *message, char type, ZDBusValue &value);

private:
    static int readLevel(sd_bus_message *message, std::vector<ZDBusValue> &out,
                         std::size_t &budget);
    static int readVariant(sd_bus_message *message, const char *contents, ZDBusValue &value,
                           std::size_t &budget);
    static int writeBasic(sd_bus_message *message, const ZDBusValue &value);
};
