#pragma once

#include "ZDBusValue.h"

#include <zu/dbus/ZDBusArgument.h>

#include <cstddef>
#include <vector>

// What a ZDBusArgument holds: its values, the containers still being written,
// and the read cursor as one index per level entered (so copies stay valid).
struct ZDBusArgument::Data
{
    std::vector<ZDBusValue> values;
    std::vector<ZDBusValue> openContainers; // innermost last
    std::vector<std::size_t> readPath{0};
    bool error = false;

    // Writing: adds a finished value to the innermost open container.
    void append(ZDBusValue value);

    // Reading: the members of the level being read, and the next one (null at the end).
    const std::vector<ZDBusValue> &currentLevel() const;
    const ZDBusValue *next() const;
    // The next value when it has `type` (advancing past it), else null with the error set.
    const ZDBusValue *take(char type);
    bool enter(char type);
    void leave();

    static ZDBusArgument wrap(ZDBusValue value);
};
