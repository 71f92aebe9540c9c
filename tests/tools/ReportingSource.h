#pragma once

#include <zu/core/ZString.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <functional>
#include <map>
#include <string>

// A position source that reports a client's road under the property names the
// GeoClue2 source declares (every property reads as the empty string until
// set), and does what a test scripts when it is started.
class ReportingSource : public ZGeoPositionInfoSource
{
    Z_OBJECT
public:
    void set(const std::string &name, const std::string &value) { m_values[name] = value; }
    ZString value(const std::string &name) const;

    // A refused client setting; the source keeps the first.
    void refuse(const char *property);
    void fail(const char *call, const char *name, const char *message);

    ZGeoPositionInfo lastKnownFix(bool) const override { return {}; }
    PositioningMethods supportedMethods() const override { return NoPositioningMethods; }
    int minimumInterval() const override { return 1000; }
    Error currentError() const override { return NoError; }
    void startUpdates() override;
    void endUpdates() override { ++m_ends; }
    void requestSingleUpdate(int) override {}

    // Run by each startUpdates.
    std::function<void()> onStart;
    int starts() const { return m_starts; }
    int ends() const { return m_ends; }

private:
    std::map<std::string, std::string> m_values;
    int m_starts = 0;
    int m_ends = 0;
};
