#pragma once

#include <map>
#include <string>
#include <string_view>

#include "sdbus/BusValue.h"

namespace geosim {

// Property values set through the control interface, served in place of the
// real ones (with their own type) until Reset.
class PropertyOverrides
{
public:
    enum class Kind
    {
        Manager,
        Client
    };

    void set(Kind kind, std::string name, BusValue value);
    const BusValue *find(Kind kind, std::string_view name) const;
    void clear();

private:
    std::map<std::string, BusValue, std::less<>> &table(Kind kind);
    const std::map<std::string, BusValue, std::less<>> &table(Kind kind) const;

    std::map<std::string, BusValue, std::less<>> m_manager;
    std::map<std::string, BusValue, std::less<>> m_client;
};

} // namespace geosim
