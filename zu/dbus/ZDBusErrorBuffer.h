#pragma once

#include <zu/dbus/ZDBusError.h>

#include <systemd/sd-bus.h>

// An sd_bus_error that frees itself, and turns into a ZDBusError.
class ZDBusErrorBuffer
{
public:
    ZDBusErrorBuffer() = default;
    ZDBusErrorBuffer(const ZDBusErrorBuffer &) = delete;
    ZDBusErrorBuffer &operator=(const ZDBusErrorBuffer &) = delete;
    // One that was never set has nothing to free: most calls succeed.
    ~ZDBusErrorBuffer()
    {
        if (m_error.name || m_error.message)
            sd_bus_error_free(&m_error);
    }

    sd_bus_error *get() { return &m_error; }

    // The error sd-bus filled in, or one made from the negative errno `result`.
    ZDBusError toError(int result, const char *what) const;

    static ZDBusError fromErrno(int result, const char *what);

private:
    sd_bus_error m_error = SD_BUS_ERROR_NULL;
};
