#include "Advice.h"

#include "PluginRecord.h"
#include "PortalAdvice.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/dbus/ZDBusConnection.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char *serviceName = "org.freedesktop.GeoClue2";
constexpr const char *defaultSystemBus = "unix:path=/run/dbus/system_bus_socket";
constexpr const char *configFile = "/etc/geoclue/geoclue.conf";

// The plug-in's records of its failed calls; the error name follows in quotes.

// Error names that say the service is not there and cannot be started.
constexpr std::array<std::string_view, 2> missingServiceErrors = {
    "org.freedesktop.DBus.Error.ServiceUnknown",
    "org.freedesktop.DBus.Error.NameHasNoOwner",
};
// The bus knows the service but could not start it (it exited, could not be
// run, or its unit failed): the bus's own message says which.
constexpr std::string_view failedStartErrors = "org.freedesktop.DBus.Error.Spawn.";
// The connection was taken but never completed, or given up on.
constexpr std::string_view busDidNotAnswer = "org.freedesktop.DBus.Error.NoServer";
// Error names of a call that was never answered.
constexpr std::array<std::string_view, 3> noReplyErrors = {
    "org.freedesktop.DBus.Error.NoReply",
    "org.freedesktop.DBus.Error.Timeout",
    "org.freedesktop.DBus.Error.TimedOut",
};
constexpr std::string_view accessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// substr stops at the end of a shorter text instead of throwing, so such a text simply compares
// unequal. An empty error name therefore matches none of the prefixes, which failureReason relies
// on when no call failed.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

template <std::size_t N>
bool startsWithAny(std::string_view text, const std::array<std::string_view, N> &prefixes)
{
    for (std::string_view prefix : prefixes)
        if (startsWith(text, prefix))
            return true;
    return false;
}

// The desktop id that the plug-in sends, found the way it finds it.
std::string sentDesktopId()
{
    const char *fromEnvironment = std::getenv("ZU_GEOCLUE_APP_DESKTOP_ID");
    // A variable that is set but empty counts as unset, so the application name is used then.
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return ZCoreApplication::applicationName().toStdString();
}

std::string systemBusAddress()
{
    const char *address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address && *address ? address : defaultSystemBus;
}

// The raw error, with its name and message apart, where the plug-in's record
// runs them together.
std::string withRaw(std::string reason, const Options &options, const std::string &raw)
{
    if (options.verbose && !raw.empty())
        reason += " [" + PluginRecord::withSeparateError(raw) + "]";
    return reason;
}

// A refused setting explains much of what follows it; named at the end.
std::string withRefusedSetting(std::string reason, const LogCapture &log)
{
    if (const auto refused = log.road().refusedSetting())
        reason += "; the location service refused the client setting " + refused->property + " (" +
                  refused->error.name + ": " + refused->error.message + ")";
    return reason;
}

Advice::Diagnosis diagnosis(const char *kind, std::string reason, bool mayPass = false)
{
    return {kind, std::move(reason), mayPass};
}

std::string noClientCause()
{
    // The effective user ID is named, so a run under sudo asks for an agent of user 0, not of the
    // user who typed the command.
    return "GeoClue2 waits for an agent of user ID " + std::to_string(geteuid()) +
           " to register (a desktop shell, or geoclue's demo agent "
           "/usr/libexec/geoclue-2.0/demos/agent from geoclue-2-demo, run as that user)";
}

std::string notConfirmedCause()
{
    return "it may wait for its agent's answer (a question on the desktop) or be stuck; its log "
           "(journalctl -u geoclue) says more";
}

std::string failedService(std::string_view why)
{
    return std::string("the location service (") + serviceName +
           ") is installed but failed to start" +
           (why.empty() ? std::string() : " (" + std::string(why) + ")") +
           ": its log says why (journalctl -u geoclue, or the system bus's log, journalctl -u "
           "dbus)";
}

// The bus that was asked is named: one where geoclue-2.0 is installed may
// still lack the service (a private bus, or one that has not read the
// service's activation file yet).
std::string missingService()
{
    const char *chosen = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string head = std::string("the GeoClue2 location service (") + serviceName +
                             ") is not on the system bus at " + systemBusAddress() +
                             ", and that bus cannot start it: ";
    if (chosen && *chosen)
        return head + "that bus (DBUS_SYSTEM_BUS_ADDRESS) may not be the one the service is on; "
                      "unset DBUS_SYSTEM_BUS_ADDRESS for the machine's own, or install the "
                      "package geoclue-2.0 where it is not installed";
    return head + "install the package geoclue-2.0 if it is not installed; if it is, the bus has "
                  "not read its activation file yet (systemctl reload dbus)";
}

std::string refusedDesktopId(std::string_view why)
{
    const std::string id = sentDesktopId();
    // The id appears twice, as the refused value and as the section to edit: for "zu-position" the
    // line points to [zu-position].
    return "the location service refused the desktop id \"" + id + "\"" +
           (why.empty() ? std::string() : " (" + std::string(why) + ")") + ": allow it in the [" +
           id + "] section of " + configFile +
           " (allowed=true) and restart the service, or send an allowed id in "
           "ZU_GEOCLUE_APP_DESKTOP_ID";
}

std::string unreachableBus()
{
    return "cannot reach the system bus at " + systemBusAddress() +
           ": check that a system bus runs there, or set DBUS_SYSTEM_BUS_ADDRESS to the address "
           "of the one to use";
}

std::string silentBus()
{
    return "the system bus at " + systemBusAddress() +
           " took the connection but did not answer: its daemon is stuck or overloaded; check it "
           "(systemctl status dbus), or set DBUS_SYSTEM_BUS_ADDRESS to the address of another";
}

// What the failed call of the source's report was for, in words.
std::string failedCallWords(const std::string &call)
{
    const bool portal = PortalAdvice::isPortalRoad();
    if (call == "acquire")
        return "the location service handed out no client";
    if (call == "start")
        return portal ? "the location portal did not start the session"
                      : "the location service did not start the client";
    if (call == "stop")
        return "the location service did not stop the client";
    if (call == "client-object")
        return "the client object could not be made";
    if (call == "create-session")
        return "the location portal made no session";
    return "the call \"" + call + "\" failed";
}

// The source made new clients (or sessions) again and again and got no
// position with any; it goes on trying.
std::optional<Advice::Diagnosis> recoveryReason(const Options &options, const LogCapture &log)
{
    const std::optional<ClientRoad::Failure> failure = log.road().failure();
    if (!failure || failure->call != "recovery")
        return std::nullopt;
    // The report names the cause: the service's name had a new owner (on
    // the system road the only cause), or the portal, still there, closed
    // the sessions. A source that names none may have had either.
    const std::string &cause = failure->error.name;
    const bool sessionsClosed = cause == "zu.positioning.geoclue2.Recovery.SessionsClosed";
    const bool serviceLeft = cause == "zu.positioning.geoclue2.Recovery.ServiceLeft";
    std::string what;
    if (!PortalAdvice::isPortalRoad())
        what = std::string("the location service (") + serviceName +
               ") left the bus and came back again and again without a position: it may be "
               "crashing and restarted each time; its log (journalctl -u geoclue) says why";
    else if (sessionsClosed)
        what = "the location portal closed its sessions again and again without a position: the "
               "location service behind it may have no fix or be failing";
    else if (serviceLeft)
        what = "the location portal left the session bus and came back again and again without "
               "a position: it may be crashing and restarted each time";
    else
        what = "the location portal's sessions ended again and again without a position (the "
               "portal closed them, or it left the session bus): the location service behind it "
               "may have no fix or be failing";
    Advice::Diagnosis result =
        diagnosis("service-error", withRaw(what, options, log.lastProblem()), true);
    result.sourceGoesOn = true;
    return result;
}

} // namespace

namespace Advice {

std::string whyNoPosition(ClientRoad::Stage stage)
{
    if (PortalAdvice::isPortalRoad())
        return PortalAdvice::whyNoPosition(stage);
    switch (stage) {
    case ClientRoad::Stage::AwaitingClient:
        return "the location service handed out no client: " + noClientCause();
    case ClientRoad::Stage::Starting:
        return "the location service did not confirm the start of the client: " +
               notConfirmedCause();
    case ClientRoad::Stage::Started:
        return std::string("the client started, but the location service had no location in "
                           "time: none of its sources has a fix; check the sources enabled in ") +
               configFile + ", wifi, the modem and the NMEA source";
    case ClientRoad::Stage::Positioned:
    case ClientRoad::Stage::Unknown:
        break;
    }
    // Positioned and Unknown end here. timeoutReason tests for the empty text and then leaves out
    // the colon and the cause.
    return {};
}

std::optional<std::string> reportedFailure(const Options &options, const LogCapture &log)
{
    const std::optional<ClientRoad::Failure> failure = log.road().failure();
    if (!failure || failure->error.name.empty())
        return std::nullopt;
    std::string text = failedCallWords(failure->call) + ": " + failure->error.name;
    if (!failure->error.message.empty())
        text += ": " + failure->error.message;
    if (options.verbose && !log.lastProblem().empty())
        text +=
            " [" + PluginRecord::withSeparateError(log.lastProblem(), failure->error.name) + "]";
    return text;
}

std::optional<std::string> busProblem(const Options &options)
{
    if (options.provider != "geoclue2")
        return std::nullopt;
    if (PortalAdvice::isPortalRoad())
        return PortalAdvice::busProblem(options);
    const ZDBusConnection bus = ZDBusConnection::systemBus();
    if (bus.isConnected())
        return std::nullopt;
    const ZDBusError error = bus.lastError();
    const std::string raw = error.name().toStdString() + ": " + error.message().toStdString();
    // The whole name is compared here, not a prefix: NoServer gives the advice about a silent bus,
    // and every other error gives the one about an unreachable bus.
    return withRaw(error.name().toStdString() == busDidNotAnswer ? silentBus() : unreachableBus(),
                   options, raw);
}

std::string timeoutReason(const Options &options, const LogCapture &log, int minimumIntervalMs)
{
    std::string reason = "no position within the timeout";
    // This test comes before the provider is looked at, so it holds for all of them. With a
    // timeout of 500 and a minimum of 1000 the line says that 500 ms is below the minimum of 1000
    // ms. A timeout equal to the minimum goes on to the later checks, and so does one of zero or
    // less.
    if (options.timeoutMs > 0 && options.timeoutMs < minimumIntervalMs)
        return reason + ": " + std::to_string(options.timeoutMs) +
               " ms is below the source's minimum update interval of " +
               std::to_string(minimumIntervalMs) + " ms, so it ends at once";
    if (options.provider != "geoclue2")
        return reason;
    // The service was never asked when the bus itself did not answer.
    if (const std::optional<std::string> bus = busProblem(options))
        return reason + ": " + *bus;
    // Unknown is caught before whyNoPosition is asked, so that the line admits the gap instead of
    // stopping at the bare timeout.
    if (log.road().stage() == ClientRoad::Stage::Unknown)
        return withRefusedSetting(
            reason + " (how far the client came is not known: the source does not report it)", log);
    const std::string why = whyNoPosition(log.road().stage());
    return withRefusedSetting(why.empty() ? reason : reason + ": " + why, log);
}

std::optional<Diagnosis> failureReason(const Options &options, const LogCapture &log)
{
    if (options.provider != "geoclue2")
        return std::nullopt;
    if (std::optional<Diagnosis> recovering = recoveryReason(options, log))
        return recovering;
    if (PortalAdvice::isPortalRoad())
        return PortalAdvice::failureReason(options, log);
    if (const std::optional<std::string> bus = busProblem(options))
        return diagnosis("no-bus", *bus);

    const ZDBusConnection bus = ZDBusConnection::systemBus();
    // Shown under --verbose only; the reason comes from the source's report.
    const std::string &raw = log.lastProblem();
    const std::optional<ClientRoad::Failure> failure = log.road().failure();
    const std::string error = failure ? failure->error.name : std::string();
    const std::string message = failure ? failure->error.message : std::string();
    const bool clientFailed = failure && failure->call == "acquire";
    const bool startFailed = failure && failure->call == "start";
    const bool serviceThere = !bus.nameOwner(ZString(serviceName)).isEmpty();
    if (startsWith(error, failedStartErrors))
        return diagnosis("service-failed", withRaw(failedService(message), options, raw));
    if (startsWithAny(error, missingServiceErrors))
        return diagnosis("no-service", withRaw(missingService(), options, raw), true);
    // An unanswered call means a stalled service only while the service is there.
    if (serviceThere && startsWithAny(error, noReplyErrors)) {
        if (clientFailed)
            return diagnosis(
                "no-agent",
                withRaw("the location service handed out no client in time: " + noClientCause(),
                        options, raw),
                true);
        if (startFailed)
            return diagnosis("no-answer",
                             withRaw("the location service did not confirm the start of the "
                                     "client in time: " +
                                         notConfirmedCause(),
                                     options, raw),
                             true);
        return diagnosis("no-answer",
                         withRaw("the location service did not answer in time: it may be stuck; "
                                 "its log (journalctl -u geoclue) says more",
                                 options, raw),
                         true);
    }
    if (startFailed && startsWith(error, accessDenied))
        return diagnosis("refused-id",
                         withRaw(withRefusedSetting(refusedDesktopId(message), log), options, raw));
    // A failed query leaves no failure of a call; the missing service is then
    // seen on the bus.
    if (!serviceThere && !failure)
        return diagnosis("no-service", withRaw(missingService(), options, raw), true);
    if (const auto refused = log.road().refusedSetting())
        return diagnosis("refused-setting",
                         withRaw("the location service refused the client setting " +
                                     refused->property + " (" + refused->error.name + ": " +
                                     refused->error.message +
                                     "), and the client failed after that: " + configFile +
                                     " or the service's agent decides what a client may set",
                                 options, raw));
    return std::nullopt;
}

} // namespace Advice
