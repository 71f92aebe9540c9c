#include "ZDBusConnectionPrivate.h"
#include "ZDBusBlockingWait.h"
#include "ZDBusErrorBuffer.h"

#include <zu/core/ZSignal.h>
#include <zu/dbus/ZDBusServiceWatcher.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

std::shared_ptr<ZDBusConnectionPrivate> ZDBusConnectionPrivate::open(BusType type)
{
    auto connection = std::make_shared<ZDBusConnectionPrivate>();
    sd_bus *bus = nullptr;
    const int r = type == SystemBus ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (r < 0) {
        connection->m_error =
            ZDBusErrorBuffer::fromErrno(r, type == SystemBus ? "Cannot connect to the system bus"
                                                             : "Cannot connect to the session bus");
        connection->m_lost = true;
        return connection;
    }
    connection->m_bus.reset(bus);
    if (!connection->awaitSetUp(type == SystemBus ? "Cannot connect to the system bus"
                                                  : "Cannot connect to the session bus"))
        return connection;
    connection->attach();
    return connection;
}

ZDBusConnectionPrivate::ZDBusConnectionPrivate() : m_context(std::make_unique<ZObject>()) {}

bool ZDBusConnectionPrivate::awaitSetUp(const char *what)
{
    // sd-bus connects, authenticates and says Hello in the background of the
    // first call, bounded only by its 90-second authentication timeout: a
    // wedged bus socket (accepted, never answered) would hold that call, and
    // every later one, as long. The set-up gets a call's time, and no more
    // than the program has left.
    int failure = 0;
    const auto outcome = ZDBusBlockingWait::until(
        m_bus.get(), [this] { return sd_bus_is_ready(m_bus.get()) > 0; },
        ZDBusBlockingWait::Clock::now() + ZDBusBlockingWait::callTimeout(m_bus.get()), true,
        &failure);
    if (outcome == ZDBusBlockingWait::Done)
        return true;
    m_error = outcome == ZDBusBlockingWait::Failed
                  ? ZDBusErrorBuffer::fromErrno(failure, what)
                  : ZDBusError("org.freedesktop.DBus.Error.NoServer",
                               ZString(what) + (outcome == ZDBusBlockingWait::Quitting
                                                    ? ": the program is quitting"
                                                    : ": the bus did not answer in time"));
    sd_bus_close(m_bus.get());
    m_lost = true;
    return false;
}

ZDBusConnectionPrivate::~ZDBusConnectionPrivate()
{
    detach();
    m_names.clear(); // the matches go before the bus
}

bool ZDBusConnectionPrivate::isConnected() const
{
    return isLive() && sd_bus_is_open(m_bus.get()) > 0;
}

ZDBusError ZDBusConnectionPrivate::disconnectedError()
{
    return ZDBusError("org.freedesktop.DBus.Error.Disconnected", "Not connected to the bus");
}

void ZDBusConnectionPrivate::attach()
{
    m_dispatcher = ZEventDispatcher::instance();
    if (m_dispatcher)
        m_dispatcher->addSource(this);
}

void ZDBusConnectionPrivate::detach()
{
    if (m_dispatcher)
        m_dispatcher->removeSource(this);
    m_dispatcher = nullptr;
}

// Replies to blocking calls.

int ZDBusConnectionPrivate::awaitReply(AwaitedReply &awaited)
{
    if (!m_replyFilter) {
        sd_bus_slot *slot = nullptr;
        const int r = sd_bus_add_filter(m_bus.get(), &slot, onReplyFilter, this);
        if (r < 0)
            return r;
        m_replyFilter.reset(slot);
    }
    awaited.next = m_awaited;
    m_awaited = &awaited;
    return 0;
}

void ZDBusConnectionPrivate::forgetReply(AwaitedReply &awaited)
{
    for (AwaitedReply **link = &m_awaited; *link; link = &(*link)->next) {
        if (*link == &awaited) {
            *link = awaited.next;
            break;
        }
    }
    sd_bus_message_unref(awaited.reply);
    awaited.reply = nullptr;
}

int ZDBusConnectionPrivate::onReplyFilter(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(message, &cookie) < 0)
        return 0; // not a reply
    for (AwaitedReply *awaited = static_cast<ZDBusConnectionPrivate *>(userdata)->m_awaited;
         awaited; awaited = awaited->next) {
        if (awaited->cookie == cookie && !awaited->reply) {
            awaited->reply = sd_bus_message_ref(message);
            return 1; // ours: sd-bus need not look further
        }
    }
    return 0;
}

// Owner tracking.

void ZDBusConnectionPrivate::refNameOwner(const ZString &name)
{
    if (name.startsWith(":"))
        return; // a unique name is its own owner
    std::unique_ptr<NameWatch> &watch = m_names[name];
    if (watch) {
        ++watch->users;
        return;
    }
    watch = std::make_unique<NameWatch>();
    watch->name = name;
    watch->users = 1;
    if (isConnected())
        queryOwner(*watch);
}

void ZDBusConnectionPrivate::queryOwner(NameWatch &watch)
{
    // The match goes first: the daemon handles our messages in order, so no
    // change after the GetNameOwner answer can be missed, and every change
    // that comes before the answer is older than it.
    const std::string rule = "type='signal',sender='org.freedesktop.DBus',"
                             "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='" +
                             watch.name.toStdString() + "'";
    sd_bus_slot *slot = nullptr;
    int r = sd_bus_add_match_async(m_bus.get(), &slot, rule.c_str(), onNameOwnerChanged, nullptr,
                                   &watch);
    if (r < 0)
        m_error = ZDBusErrorBuffer::fromErrno(r, "Cannot watch the owner of a name");
    else
        watch.match.reset(slot);

    ++m_nameOwnerQueries;
    sd_bus_message *raw = nullptr;
    r = sd_bus_message_new_method_call(m_bus.get(), &raw, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetNameOwner");
    const ZDBusMessageHandle call(raw);
    if (r >= 0)
        r = sd_bus_message_append(call.get(), "s", watch.name.c_str());
    slot = nullptr;
    if (r >= 0)
        r = sd_bus_call_async(m_bus.get(), &slot, call.get(), onOwnerAnswer, &watch, 0);
    if (r < 0)
        return; // no owner known, as when the bus gives no answer
    watch.query.reset(slot);
    watch.pending = true;
}

int ZDBusConnectionPrivate::onOwnerAnswer(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    // An error (NameHasNoOwner, or the connection's end) means no owner.
    auto *watch = static_cast<NameWatch *>(userdata);
    const char *owner = nullptr;
    if (!sd_bus_message_is_method_error(reply, nullptr) &&
        sd_bus_message_read(reply, "s", &owner) >= 0 && owner)
        watch->owner = ZString(owner);
    else
        watch->owner = ZString();
    watch->answered = watch->owner;
    watch->pending = false;
    return 0;
}

bool ZDBusConnectionPrivate::settle(NameWatch &watch)
{
    if (!watch.pending)
        return true;
    if (!isLive() || m_processing || sd_bus_get_current_message(m_bus.get()))
        return false; // sd_bus_process cannot run here
    int failure = 0;
    const auto outcome = ZDBusBlockingWait::until(
        m_bus.get(), [&watch] { return !watch.pending; },
        ZDBusBlockingWait::Clock::now() + ZDBusBlockingWait::callTimeout(m_bus.get()), true,
        &failure);
    if (outcome == ZDBusBlockingWait::Failed)
        handleProcessResult(failure);
    if (watch.pending) {
        // No answer in a call's time (or the program is quitting): no owner
        // known, as a blocking GetNameOwner that failed would leave it.
        watch.query.reset();
        watch.pending = false;
    }
    return true;
}

ZDBusConnectionPrivate::NameWatch *ZDBusConnectionPrivate::findWatch(const ZString &name) const
{
    const auto it = m_names.find(name);
    return it == m_names.end() ? nullptr : it->second.get();
}

void ZDBusConnectionPrivate::derefNameOwner(const ZString &name)
{
    const auto it = m_names.find(name);
    if (it == m_names.end())
        return;
    if (--it->second->users <= 0)
        m_names.erase(it);
}

ZString ZDBusConnectionPrivate::nameOwner(const ZString &name)
{
    if (name.startsWith(":"))
        return name;
    NameWatch *watch = findWatch(name);
    return watch && settle(*watch) ? watch->owner : ZString();
}

std::optional<ZString> ZDBusConnectionPrivate::answeredNameOwner(const ZString &name) const
{
    if (name.startsWith(":"))
        return name;
    const NameWatch *watch = findWatch(name);
    if (!watch)
        return ZString();
    if (watch->pending)
        return std::nullopt;
    return watch->owner;
}

ZString ZDBusConnectionPrivate::answeredOwner(const ZString &name)
{
    NameWatch *watch = findWatch(name);
    return watch && settle(*watch) ? watch->answered : ZString();
}

int ZDBusConnectionPrivate::onNameOwnerChanged(sd_bus_message *message, void *userdata,
                                               sd_bus_error *)
{
    // Only the daemon itself may announce owners; the match's sender is not
    // checked by sd-bus on a daemon bus, so a peer could forge this signal.
    const char *sender = sd_bus_message_get_sender(message);
    if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0)
        return 0;
    const char *name = nullptr;
    const char *oldOwner = nullptr;
    const char *newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0)
        return 0;
    auto *watch = static_cast<NameWatch *>(userdata);
    if (!name || watch->name != ZString(name))
        return 0;
    if (watch->pending)
        return 0; // older than the answer on its way, which supersedes it
    const ZString previous = ZString(oldOwner ? oldOwner : "");
    watch->owner = ZString(newOwner ? newOwner : "");
    // Inside sd_bus_process: the watchers hear of it from the loop, where
    // they may make calls of their own.
    for (ZDBusServiceWatcher *watcher : watch->watchers) {
        zPostQueuedCall(watcher, [watcher, name = watch->name, previous, owner = watch->owner]() {
            watcher->serviceOwnerChanged.emit(name, previous, owner);
        });
    }
    return 0;
}

void ZDBusConnectionPrivate::addServiceWatcher(ZDBusServiceWatcher *watcher)
{
    const ZString &name = watcher->service();
    refNameOwner(name);
    if (const auto it = m_names.find(name); it != m_names.end())
        it->second->watchers.push_back(watcher);
    m_serviceWatchers.push_back(watcher);
}

void ZDBusConnectionPrivate::removeServiceWatcher(ZDBusServiceWatcher *watcher)
{
    std::erase(m_serviceWatchers, watcher);
    const ZString &name = watcher->service();
    if (const auto it = m_names.find(name); it != m_names.end())
        std::erase(it->second->watchers, watcher);
    derefNameOwner(name);
}

void ZDBusConnectionPrivate::notifyConnectionLost()
{
    for (ZDBusServiceWatcher *watcher : m_serviceWatchers)
        zPostQueuedCall(watcher, [watcher]() { watcher->connectionLost.emit(); });
}

// Event loop integration.

void ZDBusConnectionPrivate::processAll()
{
    if (!isLive() || m_processing)
        return; // sd_bus_process is not re-entrant
    m_processing = true;
    int r = 0;
    do {
        r = sd_bus_process(m_bus.get(), nullptr);
    } while (r > 0);
    m_processing = false;
    handleProcessResult(r);
}

bool ZDBusConnectionPrivate::flush(int timeoutMs)
{
    // Not sd_bus_flush: it waits without a limit for a peer that reads nothing.
    // The quit request does not cut this wait short: a program that is
    // quitting flushes to have its last messages reach their peers.
    sd_bus *bus = m_bus.get();
    const auto written = [bus] {
        uint64_t queued = 0;
        return sd_bus_get_n_queued_write(bus, &queued) < 0 || queued == 0;
    };
    int failure = 0;
    const auto deadline =
        ZDBusBlockingWait::Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto outcome = ZDBusBlockingWait::until(bus, written, deadline, false, &failure);
    if (outcome == ZDBusBlockingWait::Done) {
        // An empty queue is also what a connection that went away leaves
        // behind, with whatever was still in it lost.
        if (sd_bus_is_open(bus) > 0)
            return true;
        outcome = ZDBusBlockingWait::Failed;
        failure = -ECONNRESET;
    }
    if (outcome == ZDBusBlockingWait::Failed) {
        // What was queued is lost (a dead peer: the connection is closing,
        // and handleProcessResult reports that as usual).
        m_error = ZDBusErrorBuffer::fromErrno(failure, "Cannot write out the queued messages");
        handleProcessResult(failure);
    } else {
        m_error = ZDBusErrorBuffer::fromErrno(-ETIMEDOUT, "Cannot write out the queued messages");
    }
    return false;
}

void ZDBusConnectionPrivate::handleProcessResult(int result)
{
    if (result >= 0 || !isLive() || sd_bus_is_open(m_bus.get()) > 0)
        return;
    // Closed: sd-bus has delivered its error replies for every pending call.
    m_lost = true;
    m_error = disconnectedError();
    for (auto &entry : m_names)
        entry.second->owner = ZString();
    // After the error replies of the pending calls, which sd-bus has posted.
    notifyConnectionLost();
    // The dispatcher may be iterating over its sources right now; leave it from the loop.
    zPostQueuedCall(m_context.get(), [this]() { detach(); });
}

int ZDBusConnectionPrivate::fd() const
{
    if (!isLive())
        return -1;
    const int fd = sd_bus_get_fd(m_bus.get());
    return fd < 0 ? -1 : fd;
}

short ZDBusConnectionPrivate::events()
{
    if (!isLive())
        return 0;
    const int events = sd_bus_get_events(m_bus.get());
    return events < 0 ? short{0} : static_cast<short>(events);
}

std::optional<ZEventDispatcher::Clock::time_point> ZDBusConnectionPrivate::deadline()
{
    if (!isLive())
        return std::nullopt;
    uint64_t usec = 0;
    const int r = sd_bus_get_timeout(m_bus.get(), &usec);
    if (r < 0) // closed already: one more dispatch notices it
        return ZEventDispatcher::Clock::time_point{};
    if (usec == UINT64_MAX)
        return std::nullopt;
    // Both are CLOCK_MONOTONIC; 0 means messages are queued: dispatch now.
    return ZEventDispatcher::Clock::time_point(std::chrono::microseconds(usec));
}

void ZDBusConnectionPrivate::dispatch(short)
{
    processAll();
}
