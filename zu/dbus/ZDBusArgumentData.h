#pragma once

#include "ZDBusValue.h"

#include <zu/dbus/ZDBusArgument.h>

#include <systemd/sd-bus.h>

#include <cstddef>
#include <vector>

// What a ZDBusArgument holds: its values, the containers still being written,
// and the read cursor as one index per level entered (so copies stay valid).
//
// Or, for reading only, a received message that is read straight through
// (`message`, see zStreamingDBusArgument()): a demarshall operator then takes its values
// from sd-bus without a value tree being built first, which is what a
// property read of a structure would otherwise spend most of its time on.
// Such an argument serves structures, arrays and basic values; what it cannot
// answer (the signatures, a variant) and any copy of it are errors, so that
// its user can read the value again through the tree.
struct ZDBusArgument::Data
{
    std::vector<ZDBusValue> values;
    std::vector<ZDBusValue> openContainers; // innermost last
    std::vector<std::size_t> readPath{0};
    bool error = false;
    sd_bus_message *message = nullptr; // not owned; read from here when set
    // The members of the structure that streaming will meet, when its user
    // knows them: sd-bus enters a structure much faster told what is inside
    // than left to work it out.
    const char *structureContents = nullptr;
    ZDBusValue streamed; // the basic value last read from `message`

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

// A streaming argument that reads `message` from where its read position is;
// the message must outlive the argument, and nothing else may read it
// meanwhile. A function of the library's own, not a member of Data, whose
// members the library exports.
ZDBusArgument zStreamingDBusArgument(sd_bus_message *message,
                                     const char *structureContents = nullptr);
