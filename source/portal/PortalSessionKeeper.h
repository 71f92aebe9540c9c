#pragma once

#include <zu/core/ZString.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusObjectPath.h>

// The desktop's portal (xdg-desktop-portal 1.16) serves every location
// session from one GeoClue2 client of its own and stops that client when any
// session is closed: a source that closed its session while another source
// of the process ran would stop the other's positions. So the sessions of a
// process are closed only once none of them is starting or started any more;
// until then a session no longer wanted stays open on the portal, unused (its
// LocationUpdated signals are another session's to every source), and goes
// with the last one. Process-wide, keyed by the life cycle that holds a session.
class PortalSessionKeeper
{
public:
    // The holder's session is starting or started.
    static void markLive(const void *holder);
    // The holder no longer wants its session: closed now when no other
    // session of the process is live, else kept until then.
    static void close(const void *holder, const ZString &owner, const ZDBusObjectPath &session,
                      const ZDBusConnection &bus);
    // The holder's session is gone without a Close of ours (the portal
    // closed it or left): the sessions kept for it may go now.
    static void release(const void *holder);
};
