#pragma once

#include "LocationValues.h"

#include <zu/dbus/ZDBusAbstractInterface.h>

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

class OrgFreedesktopGeoClue2LocationInterface;

// The values of a GeoClue2 Location object. Its seven properties are read
// with every Get sent at once and the replies awaited together (seven round
// trips that overlap instead of following one another), each decoded
// straight into its number or its time stamp; the record then takes them
// from here.
class GeoClueLocationValues : public LocationValues
{
public:
    // Reads the object that `location` points at.
    explicit GeoClueLocationValues(const OrgFreedesktopGeoClue2LocationInterface &location);
    // Reads the objects at `paths`, of the service and interface of
    // `location`, all in one wait: one for each path, in their order.
    static std::vector<GeoClueLocationValues>
    readAll(const OrgFreedesktopGeoClue2LocationInterface &location,
            std::span<const ZString> paths);

    std::optional<double> number(const char *name) const override;
    std::optional<Timestamp> timestamp() const override;
    ZDBusError lastError() const override { return m_lastError; }
    // Why a read got no answer at all (the reads' deadline passed, or the
    // service or the bus went meanwhile); empty when every read was answered,
    // with a value or an error.
    std::optional<ZDBusError> unanswered() const;

    // One for each property read, in the order they are sent.
    static constexpr std::size_t PropertyCount = 7;
    using Answers = std::array<ZDBusAbstractInterface::PlainValue, PropertyCount>;

private:
    explicit GeoClueLocationValues(Answers answers) : m_answers(std::move(answers)) {}

    // The index of a property among those read; -1 for one that is not.
    static int indexOf(const char *name);

    Answers m_answers;
    mutable ZDBusError m_lastError;
};
