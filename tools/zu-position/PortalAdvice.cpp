#include "PortalAdvice.h"

#include "PluginRecord.h"

#include <zu/dbus/ZDBusConnection.h>

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {

// The plug-in's records on this road.
constexpr std::string_view sessionRecord = "Location portal session is:";
constexpr std::string_view askingRecord = "Waiting for the user's answer to the location portal:";
constexpr std::string_view startedRecord = "Location portal session started";
constexpr std::string_view missingPortalRecords[] = {
    "The location portal is not on the session bus:",
    "The desktop portal offers no location portal:",
    "No session bus, so no location portal",
};
constexpr std::string_view refusedRecord = "The user refused the application access";
constexpr std::string_view endedRecord = "The location portal ended the request";

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string withRaw(std::string reason, const Options &options, const std::string &raw)
{
    if (options.verbose && !raw.empty())
        reason += " [" + PluginRecord::withSeparateError(raw) + "]";
    return reason;
}

} // namespace

namespace PortalAdvice {

bool isPortalRoad()
{
    const char *forced = std::getenv("ZU_GEOCLUE_PORTAL");
    if (forced && (std::string_view(forced) == "1" || std::string_view(forced) == "0"))
        return std::string_view(forced) == "1";
    return ::access("/.flatpak-info", F_OK) == 0;
}

std::string roadLine()
{
    return isPortalRoad() ? "road: the desktop's location portal (org.freedesktop.portal.Desktop) "
                            "on the session bus"
                          : "road: the location service (org.freedesktop.GeoClue2) on the "
                            "system bus";
}

std::optional<ClientRoad::Stage> stageOf(const std::string &record)
{
    if (startsWith(record, sessionRecord) || startsWith(record, askingRecord))
        return ClientRoad::Stage::Starting;
    if (startsWith(record, startedRecord))
        return ClientRoad::Stage::Started;
    return std::nullopt;
}

std::string whyNoPosition(ClientRoad::Stage stage)
{
    switch (stage) {
    case ClientRoad::Stage::AwaitingClient:
        return "the location portal made no location session: it may not be running on the "
               "session bus, or it may not have started";
    case ClientRoad::Stage::Starting:
        return "no answer from the dialog that asks the user: the location portal waits for the "
               "user to allow the application its location";
    case ClientRoad::Stage::Started:
        return "the user allowed the location, but the location portal has sent none: the "
               "location service behind it has no fix yet";
    case ClientRoad::Stage::Positioned:
    case ClientRoad::Stage::Unknown:
        break;
    }
    return {};
}

std::optional<std::string> busProblem(const Options &options)
{
    const ZDBusConnection bus = ZDBusConnection::sessionBus();
    if (bus.isConnected())
        return std::nullopt;
    const ZDBusError error = bus.lastError();
    return withRaw("cannot reach the session bus, where the location portal is: check "
                   "DBUS_SESSION_BUS_ADDRESS, and that the sandbox may talk to "
                   "org.freedesktop.portal.Desktop",
                   options, error.name().toStdString() + ": " + error.message().toStdString());
}

std::optional<Advice::Diagnosis> failureReason(const Options &options, const LogCapture &log)
{
    if (const std::optional<std::string> bus = busProblem(options))
        return Advice::Diagnosis{"no-bus", *bus, false};
    const std::string &raw = log.lastProblem();
    for (std::string_view record : missingPortalRecords) {
        if (startsWith(raw, record))
            return Advice::Diagnosis{
                "no-portal",
                withRaw("no location portal: org.freedesktop.portal.Desktop with "
                        "org.freedesktop.portal.Location is not on the session bus (install "
                        "xdg-desktop-portal and a desktop backend of it)",
                        options, raw),
                true};
    }
    if (startsWith(raw, refusedRecord))
        return Advice::Diagnosis{
            "refused-by-user",
            withRaw("the user refused the application its location: the desktop's privacy "
                    "settings (or flatpak permission-reset) can change the answer",
                    options, raw),
            false};
    if (startsWith(raw, endedRecord))
        return Advice::Diagnosis{
            "no-answer",
            withRaw("the location portal's dialog ended without the user's answer", options, raw),
            true};
    return std::nullopt;
}

} // namespace PortalAdvice
