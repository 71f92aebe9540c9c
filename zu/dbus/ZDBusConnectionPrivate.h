#pragma once

#include "ZDBusHandle.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZObject.h>
#include <zu/dbus/ZDBusError.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ZDBusServiceWatcher;

// One sd-bus connection on one thread's event loop. As a dispatcher source it
// asks sd-bus before every poll for the descriptor, the events and the deadline
// (0 while messages wait in sd-bus's queue), and drains sd_bus_process. sd-bus
// callbacks only record what arrived and post it to the loop, so handlers may
// make synchronous calls. When the bus is lost, pending calls get their error
// replies, then the source leaves the dispatcher and the loop goes idle.
class ZDBusConnectionPrivate : public ZEventDispatcher::Source,
                               public std::enable_shared_from_this<ZDBusConnectionPrivate>
{
    friend class ZDBusTestAccess; // defined by the binding's tests only
    int nameOwnerQueryCount() const { return m_nameOwnerQueries; }

public:
    enum BusType
    {
        SystemBus,
        SessionBus
    };

    static std::shared_ptr<ZDBusConnectionPrivate> open(BusType type);
    ZDBusConnectionPrivate();
    ~ZDBusConnectionPrivate() override;
    ZDBusConnectionPrivate(const ZDBusConnectionPrivate &) = delete;
    ZDBusConnectionPrivate &operator=(const ZDBusConnectionPrivate &) = delete;

    sd_bus *bus() const { return m_bus.get(); }
    bool isConnected() const;
    ZDBusError lastError() const { return m_error; }
    static ZDBusError disconnectedError();

    // Owner tracking of well-known names, counted per name: the first user
    // installs a NameOwnerChanged match and asks the bus once (GetNameOwner),
    // both without waiting. The answer is awaited only when an owner is asked
    // for before it has come (nameOwner), usually after the first call to the
    // service has gone out, so that the two round trips overlap.
    void refNameOwner(const ZString &name);
    void derefNameOwner(const ZString &name);
    // The current owner; while the first answer is on its way, that answer,
    // awaited here (empty inside one of sd-bus's callbacks, where no wait is
    // possible: a signal then is not believed to come from the owner).
    ZString nameOwner(const ZString &name);
    // The current owner without waiting: nothing while the first answer is
    // on its way.
    std::optional<ZString> answeredNameOwner(const ZString &name) const;
    // The owner as the first answer gave it, awaited like nameOwner's: what a
    // proxy made while it was on its way found.
    ZString answeredOwner(const ZString &name);

    // Service watchers share a name's tracking; each is told of its name's
    // owner changes and of the loss of the connection, from the event loop.
    void addServiceWatcher(ZDBusServiceWatcher *watcher);
    void removeServiceWatcher(ZDBusServiceWatcher *watcher);

    // Runs sd-bus until it has nothing left to do; notices a lost bus.
    void processAll();
    // After sd_bus_process reported a failure outside processAll.
    void handleProcessResult(int result);
    // A match slot whose AddMatch the daemon refused, held until the connection
    // closes (see ZDBusAbstractInterfacePrivate::onMatchInstalled).
    void keepRefusedMatch(ZDBusSlotHandle match) { m_refusedMatches.push_back(std::move(match)); }
    // Writes out the write queue, waiting at most `timeoutMs`; false, with the
    // reason kept as lastError(), when something is left queued.
    bool flush(int timeoutMs);

    // A reply a blocking call waits for. One filter on the connection picks
    // awaited replies out of sd-bus's dispatch by their cookie: cheaper than a
    // reply slot (allocation, hash table, timeout queue) for every call, and
    // the call's deadline is the wait's own anyway. A reply nobody awaits any
    // more (an abandoned wait) goes on to be dropped by sd-bus.
    struct AwaitedReply
    {
        uint64_t cookie = 0;
        sd_bus_message *reply = nullptr; // one reference, once it has come
        AwaitedReply *next = nullptr;
    };
    // Negative errno when the filter cannot be installed.
    int awaitReply(AwaitedReply &awaited);
    void forgetReply(AwaitedReply &awaited);

    int fd() const override;
    short events() override;
    std::optional<ZEventDispatcher::Clock::time_point> deadline() override;
    void dispatch(short revents) override;

private:
    struct NameWatch
    {
        ZString name;
        ZString owner;
        ZString answered; // the GetNameOwner answer
        int users = 0;
        bool pending = false; // GetNameOwner not answered yet
        ZDBusSlotHandle match;
        ZDBusSlotHandle query; // the GetNameOwner in flight
        std::vector<ZDBusServiceWatcher *> watchers;
    };

    static int onReplyFilter(sd_bus_message *message, void *userdata, sd_bus_error *);
    static int onNameOwnerChanged(sd_bus_message *message, void *userdata, sd_bus_error *);
    static int onOwnerAnswer(sd_bus_message *reply, void *userdata, sd_bus_error *);
    // Waits for the answer for `watch` if it is on its way and a wait is
    // possible here; false when it is still on its way.
    bool settle(NameWatch &watch);
    NameWatch *findWatch(const ZString &name) const;
    bool awaitSetUp(const char *what); // false: closed, with the reason in m_error
    void attach();
    void detach();
    void queryOwner(NameWatch &watch);
    void notifyConnectionLost();
    bool isLive() const { return m_bus && !m_lost; }

    ZDBusBusHandle m_bus;
    ZDBusSlotHandle m_replyFilter;     // after m_bus: released before it
    AwaitedReply *m_awaited = nullptr; // the waits in progress, innermost first
    ZDBusError m_error;
    ZEventDispatcher *m_dispatcher = nullptr;
    std::unique_ptr<ZObject> m_context; // guards calls this connection posts to the loop
    std::map<ZString, std::unique_ptr<NameWatch>> m_names;
    std::vector<ZDBusSlotHandle> m_refusedMatches; // after m_bus: released before it
    std::vector<ZDBusServiceWatcher *> m_serviceWatchers;
    int m_nameOwnerQueries = 0;
    bool m_lost = false;
    bool m_processing = false;
};
