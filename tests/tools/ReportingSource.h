#pragma once

#include <zu/core/ZObject.h>
#include <zu/core/ZString.h>

#include <map>
#include <string>

// An object that reports a client's road under the property names the
// GeoClue2 source declares; every property reads as the empty string until set.
class ReportingSource : public ZObject
{
    Z_OBJECT
public:
    void set(const std::string &name, const std::string &value) { m_values[name] = value; }
    ZString value(const std::string &name) const;

    // A refused client setting; the source keeps the first.
    void refuse(const char *property);
    void fail(const char *call, const char *name, const char *message);

private:
    std::map<std::string, std::string> m_values;
};
