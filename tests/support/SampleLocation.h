#pragma once

#include <support/SimulatorControl.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace zutest {

// The properties of one Location object as the simulator publishes them.
using LocationProperties = std::map<std::string, SimValue>;

// A complete Location with every value set (52.5, 13.4 at 34 m, 25 m accuracy,
// 3 m/s heading east, a fixed time stamp), then `changes` applied: the base of
// the tables that vary one value at a time.
inline LocationProperties sampleLocation(const LocationProperties &changes = {})
{
    LocationProperties all = {{"Latitude", 52.5},
                              {"Longitude", 13.4},
                              {"Altitude", 34.0},
                              {"Accuracy", 25.0},
                              {"Speed", 3.0},
                              {"Heading", 90.0},
                              {"Timestamp", std::pair<uint64_t, uint64_t>{1700000000, 0}}};
    for (const auto &[name, value] : changes)
        all[name] = value;
    return all;
}

} // namespace zutest
