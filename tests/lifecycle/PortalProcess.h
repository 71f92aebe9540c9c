#pragma once

#include <systemd/sd-bus.h>

// The desktop's location portal on the session bus, as the sequences on the
// portal's road kill it and have the bus start it again. A connection of its
// own, so that its calls never show as the application's.
class PortalProcess
{
public:
    PortalProcess() = default;
    ~PortalProcess();
    PortalProcess(const PortalProcess &) = delete;
    PortalProcess &operator=(const PortalProcess &) = delete;

    // To the session bus of DBUS_SESSION_BUS_ADDRESS; false (said on stderr) on failure.
    bool connect();
    // SIGKILL to the portal's process, if one runs; returns once its name
    // has no owner any more (bounded).
    void kill();
    // The bus starts the portal if none runs; true once one runs.
    bool restart();

private:
    bool hasOwner();

    sd_bus *m_bus = nullptr;
};
