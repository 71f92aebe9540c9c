/*
 * Sends one D-Bus method call through sd-bus and keeps its outcome for the handles and watchers
 * that share it. send() starts the call, and onReply() later records the reply and finishes it; a
 * call that cannot be sent starts out finished through failed(). Finishing posts events to the
 * waiting watchers instead of calling them. waitForFinished() serves the bus until the call is
 * finished, or ends it with an error.
 */
#include "ZDBusPendingCallPrivate.h"
#include "ZDBusBlockingWait.h"
#include "ZDBusConnectionPrivate.h"
#include "ZDBusErrorBuffer.h"
#include "ZDBusMessageCodec.h"
#include "ZDBusVariantCodec.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>

#include <ctime>

namespace {
uint64_t monotonicUsec()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000U +
           static_cast<uint64_t>(now.tv_nsec) / 1000U;
}
} // namespace

std::shared_ptr<ZDBusPendingCallPrivate>
ZDBusPendingCallPrivate::send(const std::shared_ptr<ZDBusConnectionPrivate> &connection,
                              sd_bus_message *call, uint64_t timeoutUsec)
{
    if (!connection || !connection->isConnected())
        return failed(ZDBusConnectionPrivate::disconnectedError());
    auto pending = std::make_shared<ZDBusPendingCallPrivate>();
    // Taking the slot ties the callback to this object: sd-bus holds a raw pointer to it, and
    // releasing the slot withdraws the callback, so onReply() is not called with a destroyed call.
    sd_bus_slot *slot = nullptr;
    // sd-bus arms no timer for a call sent with UINT64_MAX.
    const int r =
        sd_bus_call_async(connection->bus(), &slot, call, onReply, pending.get(), timeoutUsec);
    // The failed send may be how a lost connection shows, so the state is asked again to choose
    // the error.
    if (r < 0) {
        return failed(connection->isConnected()
                          ? ZDBusErrorBuffer::fromErrno(r, "Cannot send the call")
                          : ZDBusConnectionPrivate::disconnectedError());
    }
    pending->m_connection = connection;
    pending->m_slot.reset(slot);
    // Returns before the sum below, which would wrap around with UINT64_MAX.
    if (timeoutUsec == NoTimeoutUsec) {
        pending->m_deadlineUsec = NoTimeoutUsec;
        return pending;
    }
    // 0 stands for the bus's default, looked up here to compute the deadline. A timeout of 5000000
    // sent at clock time 100 s gives a deadline of 106 s.
    uint64_t timeout = timeoutUsec;
    if (timeout == 0 && sd_bus_get_method_call_timeout(connection->bus(), &timeout) < 0)
        timeout = 25 * 1000000ULL;
    // A little past sd-bus's own timeout, which answers the call with an error.
    pending->m_deadlineUsec = monotonicUsec() + timeout + 1000000ULL;
    return pending;
}

std::shared_ptr<ZDBusPendingCallPrivate> ZDBusPendingCallPrivate::failed(const ZDBusError &error)
{
    auto pending = std::make_shared<ZDBusPendingCallPrivate>();
    // An invalid error is replaced, so that a failed call carries a valid one.
    pending->m_error = error.isValid()
                           ? error
                           : ZDBusError("org.freedesktop.DBus.Error.Failed", "The call failed");
    pending->m_finished = true;
    return pending;
}

int ZDBusPendingCallPrivate::onReply(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    // Inside sd_bus_process: record only; watchers hear of it from the loop.
    auto *pending = static_cast<ZDBusPendingCallPrivate *>(userdata);
    pending->record(reply);
    pending->finish();
    return 0;
}

void ZDBusPendingCallPrivate::record(sd_bus_message *reply)
{
    if (const char *sender = sd_bus_message_get_sender(reply))
        m_sender = ZString(sender);
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error *error = sd_bus_message_get_error(reply);
        if (error && error->name)
            m_error =
                ZDBusError(ZString(error->name), ZString(error->message ? error->message : ""));
        else
            m_error = ZDBusError("org.freedesktop.DBus.Error.Failed", "The call failed");
        return;
    }
    // The whole reply is read before anything is converted: one that cannot be read leaves an
    // error and no arguments.
    std::vector<ZDBusValue> values;
    const int r = ZDBusMessageCodec::read(reply, values);
    if (r < 0) {
        m_error = ZDBusErrorBuffer::fromErrno(r, "Cannot read the reply");
        return;
    }
    m_arguments.reserve(values.size());
    for (const ZDBusValue &value : values)
        m_arguments.push_back(ZDBusVariantCodec::toVariant(value));
}

void ZDBusPendingCallPrivate::finish()
{
    m_finished = true;
    // The list is taken out so that its watchers are told once; one added from now on finds
    // m_finished set and is posted to directly by addWatcher().
    std::vector<ZPointer<ZDBusPendingCallWatcher>> watchers;
    watchers.swap(m_watchers);
    for (const auto &watcher : watchers) {
        if (watcher)
            notify(watcher.data());
    }
}

void ZDBusPendingCallPrivate::notify(ZDBusPendingCallWatcher *watcher)
{
    ZEventDispatcher::instance()->postEvent(watcher, std::make_unique<ZEvent>(FinishedEvent));
}

void ZDBusPendingCallPrivate::addWatcher(ZDBusPendingCallWatcher *watcher)
{
    if (m_finished)
        notify(watcher);
    else
        m_watchers.emplace_back(watcher);
}

// Called while this bus is dispatching a message, it does not wait, as sd-bus cannot process
// recursively; an unfinished call then ends at once with NoReply.
void ZDBusPendingCallPrivate::waitForFinished()
{
    // Serves only this connection: other replies and signals are recorded and
    // posted as usual, and reach their receivers from the loop later.
    if (!m_finished && m_connection && m_connection->bus() &&
        !sd_bus_get_current_message(m_connection->bus())) {
        // UINT64_MAX does not fit the signed microsecond count, so no timeout becomes the clock's
        // maximum.
        const auto deadline =
            m_deadlineUsec == NoTimeoutUsec
                ? ZDBusBlockingWait::Clock::time_point::max()
                : ZDBusBlockingWait::Clock::time_point(std::chrono::microseconds(m_deadlineUsec));
        int failure = 0;
        if (ZDBusBlockingWait::until(
                m_connection->bus(), [this] { return m_finished; }, deadline, true, &failure) ==
            ZDBusBlockingWait::Failed)
            m_connection->handleProcessResult(failure);
    }
    if (!m_finished) {
        // Nothing more can come (the bus went away, the deadline passed, or
        // the program is quitting).
        m_slot.reset();
        // With the slot gone a late reply cannot reach onReply(), so this error stands and
        // finish() does not run twice.
        m_error = ZDBusError("org.freedesktop.DBus.Error.NoReply", "No reply arrived in time");
        finish();
    }
}
