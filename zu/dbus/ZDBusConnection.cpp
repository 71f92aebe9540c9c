/*
 * Forwards the public handle's calls to the shared connection state and gives a fallback answer
 * when that state is null. The first request for a bus opens it and waits for its set-up. A failed
 * open is kept as well, so later requests return the same dead connection with its error, not a
 * new attempt.
 */
#include "ZDBusBlockingWait.h"
#include "ZDBusConnectionPrivate.h"

#include <algorithm>

#include <zu/dbus/ZDBusConnection.h>

#include <cstdlib>

ZDBusConnection::ZDBusConnection(std::shared_ptr<ZDBusConnectionPrivate> priv) : d(std::move(priv))
{}

ZDBusConnection ZDBusConnection::systemBus()
{
    // Kept to the end of the process on purpose: at exit the thread's dispatcher
    // may already be gone, and the connection must not touch it then.
    static const auto *shared = new std::shared_ptr<ZDBusConnectionPrivate>(
        ZDBusConnectionPrivate::open(ZDBusConnectionPrivate::SystemBus));
    return ZDBusConnection(*shared);
}

ZDBusConnection ZDBusConnection::sessionBus()
{
    static const auto *shared = new std::shared_ptr<ZDBusConnectionPrivate>(
        ZDBusConnectionPrivate::open(ZDBusConnectionPrivate::SessionBus));
    return ZDBusConnection(*shared);
}

bool ZDBusConnection::isConnected() const
{
    return d && d->isConnected();
}

ZDBusError ZDBusConnection::lastError() const
{
    if (!d)
        return ZDBusConnectionPrivate::disconnectedError();
    return d->lastError();
}

ZString ZDBusConnection::baseService() const
{
    const char *name = nullptr;
    // isConnected() comes first because it also rules out a null d before d->bus() is reached.
    if (!isConnected() || sd_bus_get_unique_name(d->bus(), &name) < 0 || !name)
        return {};
    return ZString(name);
}

bool ZDBusConnection::flush(int timeoutMs)
{
    if (!isConnected())
        return false;
    return d->flush(timeoutMs);
}

bool ZDBusConnection::isActivatable(const ZString &name) const
{
    if (!isConnected())
        return false;
    char **names = nullptr;
    // The null argument skips the names currently owned; only the activatable ones are fetched.
    const int r = sd_bus_list_names(d->bus(), nullptr, &names);
    bool found = false;
    for (char **it = names; r >= 0 && it && *it; ++it)
        found = found || name == ZString(*it);
    // The caller owns both the strings and the array, so the strings go first, while the array can
    // still be walked.
    for (char **it = names; it && *it; ++it)
        free(*it);
    free(names);
    return found;
}

ZString ZDBusConnection::nameOwner(const ZString &name) const
{
    // Makes no bus call: an untracked well-known name gives an empty string even if it has an
    // owner.
    return d ? d->nameOwner(name) : ZString();
}
