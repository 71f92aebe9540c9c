#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/CallLog.h"
#include "control/DelayedReplies.h"
#include "control/FaultInjector.h"
#include "control/PropertyOverrides.h"
#include "sdbus/SdBusHandles.h"

namespace geosim {

inline constexpr const char *accessDeniedError = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char *invalidArgsError = "org.freedesktop.DBus.Error.InvalidArgs";

// The flag for every method the simulator exports. Without it, sd-bus checks
// each call's sender for CAP_SYS_ADMIN or the service's own uid, which on a
// dbus-daemon bus costs a blocking GetConnectionUnixUser round trip to the
// daemon per call, and refuses other users' clients. A GeoClue2 service is
// open to every user; the control interface makes its own (cached) check.
inline constexpr uint64_t unprivileged = SD_BUS_VTABLE_UNPRIVILEGED;

struct ServiceSettings
{
    bool verbose = false;
    std::vector<std::string> deniedDesktopIds;
    uint32_t staleAfterMs = 5000;
    uint32_t sourceLevel = 8;
    std::vector<std::string> agentWhitelist;
    bool requireAgent = false; // GetClient waits for an agent of the caller's user
};

// What every exported object shares: the connection, the event loop, the call
// log, armed faults, held-back replies and property overrides.
class ServiceContext
{
public:
    ServiceContext(sd_bus *bus, sd_event *event, ServiceSettings settings);
    ServiceContext(const ServiceContext &) = delete;
    ServiceContext &operator=(const ServiceContext &) = delete;

    sd_bus *bus() const { return m_bus; }
    sd_event *event() const { return m_event; }
    const ServiceSettings &settings() const { return m_settings; }
    CallLog &callLog() { return m_callLog; }
    FaultInjector &faults() { return m_faults; }
    PropertyOverrides &overrides() { return m_overrides; }
    bool isDenied(std::string_view desktopId) const;

    // Serves one call of the application: records it, refuses it with
    // AccessDenied when `owner` is given and is not the sender, applies an armed
    // fault, and otherwise sends what `build(reply, error)` makes (at once, or
    // later for DelayNext). Returns 1: the call is always handled here.
    template <typename Build>
    int serve(sd_bus_message *call, std::string_view member, const std::string &summary,
              const std::string *owner, Build &&build)
    {
        const char *sender = sd_bus_message_get_sender(call);
        record(sender, member, summary);
        if (owner && (!sender || *owner != sender))
            return replyError(call, accessDeniedError, "The client belongs to another peer");
        FaultInjector::Fault fault;
        const bool faulted = takeFault(member, fault);
        if (faulted && fault.kind == FaultInjector::Kind::Drop)
            return 1;
        if (faulted && fault.kind == FaultInjector::Kind::Fail)
            return replyError(call, fault.errorName.c_str(), fault.errorMessage.c_str());
        MessagePtr reply;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = build(reply, &error);
        if (std::exchange(m_replyDeferred, false) && r >= 0 && !sd_bus_error_is_set(&error)) {
            runAfterReply(true);
            return 1;
        }
        const bool failed = r < 0 || sd_bus_error_is_set(&error) || !reply;
        if (failed)
            reply = errorReply(call, &error, r);
        sd_bus_error_free(&error);
        sendReply(std::move(reply), faulted ? fault.delayMs : 0);
        runAfterReply(!failed);
        return 1;
    }

    // Runs `action` once the reply of the call being served has been sent (and
    // only when it is not an error): the real service answers first and then
    // announces what the call changed.
    void afterReply(std::function<void()> action) { m_afterReply.push_back(std::move(action)); }
    // Called by `build`: the call is answered later, by whoever took it over.
    void deferReply() { m_replyDeferred = true; }

    int replyError(sd_bus_message *call, const char *name, const char *message);
    // An empty method return for `call`.
    static int emptyReply(sd_bus_message *call, MessagePtr &reply);

private:
    void record(const char *sender, std::string_view member, std::string_view summary);
    bool takeFault(std::string_view member, FaultInjector::Fault &fault);
    MessagePtr errorReply(sd_bus_message *call, const sd_bus_error *error, int r);
    int sendReply(MessagePtr reply, uint32_t delayMs);
    void runAfterReply(bool succeeded);

    sd_bus *m_bus;
    sd_event *m_event;
    ServiceSettings m_settings;
    CallLog m_callLog;
    FaultInjector m_faults;
    DelayedReplies m_delayed;
    PropertyOverrides m_overrides;
    std::vector<std::function<void()>> m_afterReply;
    bool m_replyDeferred = false;
};

} // namespace geosim
