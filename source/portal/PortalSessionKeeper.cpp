/*
 * Holds back the Close of a location portal session while other holders in the process are live,
 * and sends the kept ones once the last holder leaves. A holder enters by markLive() and leaves by
 * close(), which hands over its session, or by release(), which has none to hand over. They share
 * one process-wide record under a mutex, and the bus calls go out after it is unlocked.
 */
#include "PortalSessionKeeper.h"

#include "LogCategory.h"

#include <bus/OrgFreedesktopPortalSessionInterface.h>

#include <zu/core/ZDebug.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

struct KeptSession
{
    ZString owner;
    ZDBusObjectPath path;
    ZDBusConnection bus;
};

struct Sessions
{
    std::mutex lock;
    std::set<const void *> live;
    std::vector<KeptSession> kept;
};

// Made on first use: the plug-in runs no code when it is loaded.
Sessions &sessions()
{
    static Sessions all;
    return all;
}

// Sent to the portal instance that made the session; nobody waits for the answer.
void sendClose(const KeptSession &session)
{
    OrgFreedesktopPortalSessionInterface proxy(session.owner, session.path.path(), session.bus);
    proxy.Close();
}

// With the lock held: the kept sessions, taken out once no session is live.
std::vector<KeptSession> takeKeptIfIdle(Sessions &all)
{
    if (!all.live.empty())
        return {};
    // Emptying the list under the lock means one caller alone gets each kept session to close.
    return std::exchange(all.kept, {});
}

} // namespace

void PortalSessionKeeper::markLive(const void *holder)
{
    Sessions &all = sessions();
    const std::lock_guard<std::mutex> guard(all.lock);
    all.live.insert(holder);
}

void PortalSessionKeeper::close(const void *holder, const ZString &owner,
                                const ZDBusObjectPath &session, const ZDBusConnection &bus)
{
    Sessions &all = sessions();
    std::vector<KeptSession> closing;
    {
        const std::lock_guard<std::mutex> guard(all.lock);
        const bool wasLive = all.live.erase(holder) > 0;
        // With A and B live, closing A only queues its session; closing B then sends B's Close,
        // and A's after it. A holder that was not live gets its Close sent at once.
        if (wasLive && !all.live.empty()) {
            zCDebug(logCategory()) << "Keeping the location portal session open while other "
                                      "sessions of this process run:"
                                   << session.path();
            all.kept.push_back({owner, session, bus});
            return;
        }
        closing = takeKeptIfIdle(all);
    }
    sendClose({owner, session, bus});
    std::for_each(closing.begin(), closing.end(), sendClose);
}

void PortalSessionKeeper::release(const void *holder)
{
    Sessions &all = sessions();
    std::vector<KeptSession> closing;
    {
        const std::lock_guard<std::mutex> guard(all.lock);
        // A holder that already left must not set off the kept closes again.
        if (all.live.erase(holder) == 0)
            return;
        closing = takeKeptIfIdle(all);
    }
    std::for_each(closing.begin(), closing.end(), sendClose);
}
