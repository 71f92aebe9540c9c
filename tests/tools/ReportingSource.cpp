/*
 * Keeps the reported properties as strings in one map, which set(), refuse() and fail() fill and
 * value() reads. The meta-object exposes seven of its keys as read-only ZString properties, so
 * reading by property name and calling value() give the same data.
 */
#include "ReportingSource.h"

#include <zu/core/ZMetaObject.h>

const ZMetaObject &ReportingSource::staticMetaObject()
{
    static const ZMetaObject meta = [] {
        ZMetaObjectBuilder builder("ReportingSource", &ZGeoPositionInfoSource::staticMetaObject());
        for (const char *name :
             {"clientStage", "failedCall", "failedCallError", "failedCallMessage", "refusedSetting",
              "refusedSettingError", "refusedSettingMessage"}) {
            const std::string key = name;
            // Captured by value because the getter outlives this loop's strings.
            builder.property(name, "ZString", ZMetaProperty::Read,
                             [key](const ZObject *object, const ZMetaProperty &) {
                                 return ZVariant(
                                     static_cast<const ReportingSource *>(object)->value(key));
                             });
        }
        return builder.build();
    }();
    return meta;
}

Z_OBJECT_IMPL(ReportingSource, ZGeoPositionInfoSource)

ZString ReportingSource::value(const std::string &name) const
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? ZString() : ZString(found->second);
}

void ReportingSource::refuse(const char *property)
{
    // A stored name marks a refusal as taken: after refuse("A"), refuse("B") changes nothing,
    // whereas fail() overwrites the earlier failure.
    if (!value("refusedSetting").isEmpty())
        return;
    set("refusedSetting", property);
    set("refusedSettingError", "org.freedesktop.DBus.Error.AccessDenied");
    set("refusedSettingMessage", "Not allowed by the agent");
}

void ReportingSource::fail(const char *call, const char *name, const char *message)
{
    set("failedCall", call);
    set("failedCallError", name);
    set("failedCallMessage", message);
}

void ReportingSource::startUpdates()
{
    // Counted before the hook runs, so starts() called inside it includes this start.
    ++m_starts;
    if (onStart)
        onStart();
}
