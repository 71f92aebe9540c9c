/*
 * Reads numbers and the timestamp from the portal's vardict; a number it cannot give becomes an
 * InvalidArgs error that tells a missing key from a value of another type.
 */
#include "PortalLocationValues.h"

std::optional<double> PortalLocationValues::number(const char *name) const
{
    const ZString key(name);
    std::optional<double> value = m_location.number(key);
    if (!value) {
        m_lastError = ZDBusError("org.freedesktop.DBus.Error.InvalidArgs",
                                 ZString(m_location.contains(key)
                                             ? "The location portal's value is no number: "
                                             : "The location portal gave no value: ") +
                                     key);
    }
    return value;
}

std::optional<Timestamp> PortalLocationValues::timestamp() const
{
    // Unlike number(), a timestamp that is absent leaves m_lastError untouched.
    return m_location.timestamp(ZString("Timestamp"));
}
