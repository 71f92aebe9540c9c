/*
 * Puts into words why no position comes by way of the desktop's location portal. isPortalRoad
 * tells from the environment or the sandbox file whether that way is taken, whyNoPosition judges a
 * session that is still waiting by its stage, and failureReason explains one that failed. The last
 * checks the session bus first and only then the failure kept in the log. An empty string or
 * nullopt means that there is no advice to give here.
 */
#include "PortalAdvice.h"

#include "PluginRecord.h"

#include <zu/dbus/ZDBusConnection.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace {

// The source's report of a failed session: the call that failed, and for a
// Start that the user answered with no, the error name it gives that answer.
constexpr std::string_view missingPortalCall = "portal";
// Compared with the failed call's name in failureReason; both a refusal and a dialog that ended
// without an answer come under it.
constexpr std::string_view answerCall = "response";
constexpr std::string_view refusedByUserError = "zu.positioning.geoclue2.Portal.RefusedByUser";

// The raw record passes through withSeparateError without a known name, so an error run together
// is split by the rules of splitRunTogether alone.
std::string withRaw(std::string reason, const Options &options, const std::string &raw)
{
    if (options.verbose && !raw.empty())
        reason += " [" + PluginRecord::withSeparateError(raw) + "]";
    return reason;
}

// The sandbox's application id, which the portal keeps the answer under and
// flatpak permission-reset takes: FLATPAK_ID, else the name of the
// [Application] group of /.flatpak-info; empty when neither says.
std::string sandboxAppId()
{
    // A variable that is set but empty counts as unset, and the file is asked instead.
    if (const char *id = std::getenv("FLATPAK_ID"); id && *id)
        return id;
    // If the file cannot be opened, the first getline fails and the result is empty.
    std::ifstream info("/.flatpak-info");
    std::string line;
    bool inApplication = false;
    while (std::getline(info, line)) {
        // Each group header sets the flag anew, so a "name=" line in a later group is not taken
        // for the application's. From "name=org.example.App" the five characters of the key are
        // cut, leaving "org.example.App".
        if (!line.empty() && line.front() == '[')
            inApplication = line == "[Application]";
        else if (inApplication && line.rfind("name=", 0) == 0)
            return line.substr(5);
    }
    return {};
}

std::string refusedByUser()
{
    // An empty id still gives usable advice: the command is then named with a description in place
    // of the id.
    const std::string id = sandboxAppId();
    return "the user refused the application its location: the desktop's privacy settings (or " +
           (id.empty() ? std::string("flatpak permission-reset with the application's id")
                       : "flatpak permission-reset " + id) +
           ") can change the answer";
}

} // namespace

namespace PortalAdvice {

bool isPortalRoad()
{
    const char *forced = std::getenv("ZU_GEOCLUE_PORTAL");
    // Only exactly "1" and "0" decide. Another value, such as "yes" or an empty one, is passed
    // over and the sandbox file settles it.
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

// Positioned and Unknown give an empty string, as neither stage explains a missing position. The
// switch has no default label, so a compiler that checks enum switches can point out a stage
// without a case.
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
    // Connected means no problem, hence nullopt. Otherwise the bus error's name and message are
    // joined as "name: message" and shown under --verbose.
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
    // Must stay first: without the session bus the portal cannot be reached, and a later reason
    // would name a consequence instead of the cause.
    if (const std::optional<std::string> bus = busProblem(options))
        return Advice::Diagnosis{"no-bus", *bus, false};
    // Shown under --verbose only; the reason comes from the source's report.
    const std::string &raw = log.lastProblem();
    const std::optional<ClientRoad::Failure> failure = log.road().failure();
    if (!failure)
        return std::nullopt;
    if (failure->call == missingPortalCall)
        return Advice::Diagnosis{
            "no-portal",
            withRaw("no location portal: org.freedesktop.portal.Desktop with "
                    "org.freedesktop.portal.Location is not on the session bus (install "
                    "xdg-desktop-portal and a desktop backend of it)",
                    options, raw),
            true};
    // A failure of any other call is not explained here; nullopt tells the caller so.
    if (failure->call != answerCall)
        return std::nullopt;
    // Only this exact error name counts as the user's no. Every other error of the same call falls
    // through to "no-answer" below.
    if (failure->error.name == refusedByUserError)
        return Advice::Diagnosis{"refused-by-user", withRaw(refusedByUser(), options, raw), false};
    return Advice::Diagnosis{
        "no-answer",
        withRaw("the location portal's dialog ended without the user's answer", options, raw),
        true};
}

} // namespace PortalAdvice
