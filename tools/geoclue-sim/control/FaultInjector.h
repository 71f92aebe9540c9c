#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace geosim {

// Faults armed through the control interface, each for the next call of one
// member ("GetClient", "Start", "Get:Latitude", "Set:DesktopId", ...).
class FaultInjector
{
public:
    enum class Kind
    {
        Fail,
        Delay,
        Drop
    };
    struct Fault
    {
        Kind kind = Kind::Fail;
        std::string errorName;
        std::string errorMessage;
        uint32_t delayMs = 0;
    };

    void arm(std::string member, Fault fault);
    // The next fault armed for `member`, removed from the queue.
    std::optional<Fault> take(std::string_view member);
    void clear() { m_faults.clear(); }

private:
    std::map<std::string, std::deque<Fault>, std::less<>> m_faults;
};

} // namespace geosim
