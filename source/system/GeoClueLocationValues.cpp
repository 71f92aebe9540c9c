#include "GeoClueLocationValues.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>

#include <cstring>
#include <iterator>
#include <string_view>

namespace {

using PlainForm = ZDBusAbstractInterface::PlainForm;
using PlainProperty = ZDBusAbstractInterface::PlainProperty;

// In the order they are sent, the order in which the record asks for them.
constexpr const char *PropertyNames[] = {"Latitude", "Longitude", "Altitude", "Timestamp",
                                         "Accuracy", "Speed",     "Heading"};
constexpr int TimestampIndex = 3;

// The reads of every position: the properties by their indices in the
// proxy's meta-object, looked up once rather than for every position (they
// are the same for every Location), each a number but the time stamp.
using Plan = std::array<PlainProperty, std::size(PropertyNames)>;

Plan makePlan()
{
    const ZMetaObject &meta = OrgFreedesktopGeoClue2LocationInterface::staticMetaObject();
    Plan plan{};
    for (std::size_t i = 0; i < plan.size(); ++i)
        plan[i] = {meta.indexOfProperty(PropertyNames[i]),
                   static_cast<int>(i) == TimestampIndex ? PlainForm::Pair : PlainForm::Number};
    return plan;
}

const Plan &plan()
{
    static const Plan once = makePlan();
    return once;
}

} // namespace

GeoClueLocationValues::GeoClueLocationValues(
    const OrgFreedesktopGeoClue2LocationInterface &location)
{
    static_assert(std::size(PropertyNames) == PropertyCount);
    location.readPlainProperties(std::span<const ZString>(&location.path(), 1), plan(), m_answers);
}

std::vector<GeoClueLocationValues>
GeoClueLocationValues::readAll(const OrgFreedesktopGeoClue2LocationInterface &location,
                               std::span<const ZString> paths)
{
    std::vector<ZDBusAbstractInterface::PlainValue> answers(paths.size() * PropertyCount);
    location.readPlainProperties(paths, plan(), answers);
    std::vector<GeoClueLocationValues> all;
    all.reserve(paths.size());
    for (std::size_t p = 0; p < paths.size(); ++p) {
        Answers one;
        std::move(answers.begin() + static_cast<std::ptrdiff_t>(p * PropertyCount),
                  answers.begin() + static_cast<std::ptrdiff_t>((p + 1) * PropertyCount),
                  one.begin());
        all.push_back(GeoClueLocationValues(std::move(one)));
    }
    return all;
}

int GeoClueLocationValues::indexOf(const char *name)
{
    // The record asks with the same literals that name the properties here,
    // which the linker keeps once: the address usually answers before the
    // text has to.
    for (int index = 0; index < static_cast<int>(std::size(PropertyNames)); ++index)
        if (PropertyNames[index] == name)
            return index;
    for (int index = 0; index < static_cast<int>(std::size(PropertyNames)); ++index)
        if (std::strcmp(PropertyNames[index], name) == 0)
            return index;
    return -1;
}

// Any numeric bus type converts to double; a boolean does not (the binding
// converts a bus boolean to nothing but bool: true as 1.0 would be a
// latitude), and neither does anything else.
std::optional<double> GeoClueLocationValues::number(const char *name) const
{
    const int index = indexOf(name);
    if (index < 0 || index == TimestampIndex) {
        m_lastError = ZDBusError("org.freedesktop.DBus.Error.InvalidArgs",
                                 ZString("No number property of a location: ") + ZString(name));
        return std::nullopt;
    }
    const ZDBusAbstractInterface::PlainValue &answer = m_answers[static_cast<std::size_t>(index)];
    if (answer.failure) {
        m_lastError = *answer.failure;
        return std::nullopt;
    }
    return answer.number;
}

std::optional<Timestamp> GeoClueLocationValues::timestamp() const
{
    const ZDBusAbstractInterface::PlainValue &answer = m_answers[TimestampIndex];
    if (answer.failure) {
        m_lastError = *answer.failure;
        return std::nullopt;
    }
    return Timestamp{answer.first, answer.second};
}

std::optional<ZDBusError> GeoClueLocationValues::unanswered() const
{
    constexpr std::string_view NoReply = "org.freedesktop.DBus.Error.NoReply";
    for (const ZDBusAbstractInterface::PlainValue &answer : m_answers)
        if (answer.failure && answer.failure->name().toStdString() == NoReply)
            return answer.failure;
    return std::nullopt;
}
