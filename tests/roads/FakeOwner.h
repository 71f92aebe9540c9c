#pragma once

// What a road's tests stand in for: the source that owns the road (what it
// wants, what it was handed, what was raised) and the clock of the service's
// recovery, so that a wait of a minute passes in no time.
#include <source/ClientReport.h>
#include <source/LocationRecord.h>
#include <source/RoadOwner.h>
#include <source/ServiceRecovery.h>

#include <map>
#include <vector>

class FakeOwner final : public RoadOwner
{
public:
    virtual ~FakeOwner() = default;
    bool isPositionWanted() const override { return wanted; }
    Settings settings() const override { return wantedSettings; }
    bool handOn(const LocationRecord &record) override
    {
        handedOn.push_back(record);
        return true;
    }
    ClientReport &report() override { return clientReport; }
    void raiseError(ZGeoPositionInfoSource::Error code) override { errors.push_back(code); }

    bool wanted = false;
    Settings wantedSettings{5000, ZGeoPositionInfoSource::AllPositioningMethods};
    std::vector<LocationRecord> handedOn;
    std::vector<ZGeoPositionInfoSource::Error> errors;
    ClientReport clientReport;
};

// A clock that moves only when the test says: advance() runs every wait that
// falls due, in the order they fall due.
class FakeClock final : public ServiceRecovery::Clock
{
public:
    using Wait = ServiceRecovery::Clock::Wait;

    void start(Wait wait, int ms) override { m_due[wait] = m_now + ms; }
    void stop(Wait wait) override { m_due.erase(wait); }
    bool isActive(Wait wait) const override { return m_due.count(wait) != 0; }

    // The wait's time left, -1 when it is not running.
    long long left(Wait wait) const
    {
        const auto found = m_due.find(wait);
        return found == m_due.end() ? -1 : found->second - m_now;
    }

    void advance(ServiceRecovery &recovery, long long ms)
    {
        const long long until = m_now + ms;
        for (;;) {
            auto next = m_due.end();
            for (auto it = m_due.begin(); it != m_due.end(); ++it)
                if (it->second <= until && (next == m_due.end() || it->second < next->second))
                    next = it;
            if (next == m_due.end())
                break;
            m_now = next->second;
            const Wait wait = next->first;
            m_due.erase(next);
            recovery.onWaitOver(wait);
        }
        m_now = until;
    }

    long long now() const { return m_now; }

private:
    long long m_now = 0;
    std::map<Wait, long long> m_due;
};
