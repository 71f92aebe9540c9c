/*
 * Carries out the steps that serve() puts together for a call: log it, look for an armed fault,
 * build an error if needed, send or schedule the reply, and run or discard the actions queued with
 * afterReply. The queue is shared by all calls, so each one has to leave it empty for the next.
 */
#include "objects/ServiceContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace geosim {

ServiceContext::ServiceContext(sd_bus *bus, sd_event *event, ServiceSettings settings)
    : m_bus(bus), m_event(event), m_settings(std::move(settings)), m_delayed(event)
{}

bool ServiceContext::isDenied(std::string_view desktopId) const
{
    const auto &denied = m_settings.deniedDesktopIds;
    return std::find(denied.begin(), denied.end(), desktopId) != denied.end();
}

void ServiceContext::record(const char *sender, std::string_view member, std::string_view summary)
{
    const std::string_view from = sender ? sender : "";
    m_callLog.record(from, member, summary);
    if (m_settings.verbose) {
        const CallLog::Entry &entry = m_callLog.newest();
        std::fprintf(stderr, "zu-geoclue-sim: %.*s %s %s\n", static_cast<int>(from.size()),
                     from.data(), entry.member.c_str(), entry.arguments.c_str());
    }
}

// Leaves fault untouched when nothing is armed, so the result must be tested before fault is read.
bool ServiceContext::takeFault(std::string_view member, FaultInjector::Fault &fault)
{
    auto armed = m_faults.take(member);
    if (!armed)
        return false;
    fault = std::move(*armed);
    return true;
}

int ServiceContext::replyError(sd_bus_message *call, const char *name, const char *message)
{
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    const int r = sd_bus_reply_method_errorf(call, name, "%s", message);
    if (r < 0)
        std::fprintf(stderr, "zu-geoclue-sim: cannot send an error reply: %s\n", std::strerror(-r));
    return 1;
}

int ServiceContext::emptyReply(sd_bus_message *call, MessagePtr &reply)
{
    sd_bus_message *message = nullptr;
    const int r = sd_bus_message_new_method_return(call, &message);
    reply.reset(message);
    return r;
}

MessagePtr ServiceContext::errorReply(sd_bus_message *call, const sd_bus_error *error, int r)
{
    sd_bus_message *message = nullptr;
    if (sd_bus_error_is_set(error))
        sd_bus_message_new_method_error(call, &message, error);
    else
        sd_bus_message_new_method_errno(call, &message, r < 0 ? r : -EIO, nullptr);
    return MessagePtr(message);
}

void ServiceContext::runAfterReply(bool succeeded)
{
    // Moved out first, because an action may call afterReply itself and would otherwise grow the
    // vector during the loop.
    std::vector<std::function<void()>> actions = std::move(m_afterReply);
    m_afterReply.clear();
    if (!succeeded)
        return;
    for (const auto &action : actions)
        action();
}

int ServiceContext::sendReply(MessagePtr reply, uint32_t delayMs)
{
    // The reply is null when even the error message could not be created.
    if (!reply)
        return 1;
    if (delayMs > 0) {
        m_delayed.schedule(std::move(reply), delayMs);
        return 1;
    }
    // Without a bus argument, sd-bus sends on the connection the message was created for.
    const int r = sd_bus_send(nullptr, reply.get(), nullptr);
    if (r < 0)
        std::fprintf(stderr, "zu-geoclue-sim: cannot send a reply: %s\n", std::strerror(-r));
    return 1;
}

} // namespace geosim
