#pragma once

#include <bus/Timestamp.h>

#include <zu/dbus/ZDBusError.h>

#include <optional>

// Where the values of one position come from: the properties of a GeoClue2
// Location object on the system bus, or the vardict of the location portal's
// LocationUpdated. The record is made from either by the same rules.
class LocationValues
{
public:
    virtual ~LocationValues() = default;

    // A number by its GeoClue2 name ("Latitude", "Accuracy", ...): empty when
    // there is none, or when what is there is no number (a boolean is none).
    virtual std::optional<double> number(const char *name) const = 0;
    // The time stamp; empty when there is none.
    virtual std::optional<Timestamp> timestamp() const = 0;
    // Why the last read gave nothing.
    virtual ZDBusError lastError() const = 0;
};
