/*
 * Keeps one first-in, first-out queue per member: arm() appends to it and take() removes the
 * oldest fault.
 */
#include "control/FaultInjector.h"

namespace geosim {

void FaultInjector::arm(std::string member, Fault fault)
{
    m_faults[std::move(member)].push_back(std::move(fault));
}

std::optional<FaultInjector::Fault> FaultInjector::take(std::string_view member)
{
    if (m_faults.empty())
        return std::nullopt;
    const auto it = m_faults.find(member);
    if (it == m_faults.end())
        return std::nullopt;
    Fault fault = std::move(it->second.front());
    it->second.pop_front();
    // No empty queue stays in the map, so front() above is valid for any queue found.
    if (it->second.empty())
        m_faults.erase(it);
    return fault;
}

} // namespace geosim
