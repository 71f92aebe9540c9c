#pragma once

#include "ZDBusHandle.h"

#include <zu/core/ZEvent.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusError.h>

#include <cstdint>
#include <memory>
#include <vector>

class ZDBusConnectionPrivate;
class ZDBusPendingCallWatcher;

// The shared state of one method call: the sd-bus slot (dropping it cancels the
// call), the recorded reply, and the watchers to tell from the event loop.
class ZDBusPendingCallPrivate
{
public:
    static constexpr ZEvent::Type FinishedEvent = static_cast<ZEvent::Type>(ZEvent::User + 0x5DB);

    // What send() takes for a call that has no timeout of its own.
    static constexpr uint64_t NoTimeoutUsec = UINT64_MAX;

    // Sends `call` with a timeout of `timeoutUsec` (0: the bus's default;
    // NoTimeoutUsec: none, the reply is awaited until it comes or the
    // connection goes); a call that cannot be sent comes back failed.
    static std::shared_ptr<ZDBusPendingCallPrivate>
    send(const std::shared_ptr<ZDBusConnectionPrivate> &connection, sd_bus_message *call,
         uint64_t timeoutUsec = 0);
    static std::shared_ptr<ZDBusPendingCallPrivate> failed(const ZDBusError &error);

    ZDBusPendingCallPrivate() = default;
    ZDBusPendingCallPrivate(const ZDBusPendingCallPrivate &) = delete;
    ZDBusPendingCallPrivate &operator=(const ZDBusPendingCallPrivate &) = delete;

    bool isFinished() const { return m_finished; }
    const ZDBusError &error() const { return m_error; }
    const ZVariantList &arguments() const { return m_arguments; }
    const ZString &sender() const { return m_sender; }

    // Finished already: the watcher is told from the loop at once; else on the reply.
    void addWatcher(ZDBusPendingCallWatcher *watcher);
    void waitForFinished();

private:
    static int onReply(sd_bus_message *reply, void *userdata, sd_bus_error *);
    void record(sd_bus_message *reply);
    void finish();
    static void notify(ZDBusPendingCallWatcher *watcher);

    std::shared_ptr<ZDBusConnectionPrivate> m_connection;
    ZDBusSlotHandle m_slot;
    // CLOCK_MONOTONIC, bounds waitForFinished; NoTimeoutUsec: no bound but
    // the quit request's.
    uint64_t m_deadlineUsec = 0;
    bool m_finished = false;
    ZDBusError m_error;
    ZVariantList m_arguments;
    ZString m_sender;
    std::vector<ZPointer<ZDBusPendingCallWatcher>> m_watchers;
};
