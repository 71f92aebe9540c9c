#pragma once

/// \file
/// Watches one file descriptor on the thread's event loop and emits activated
/// when it is ready. It does not own the descriptor. Thread: use it on the thread that made
/// it; nothing in it is locked.

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>

/// Watches one file descriptor for reading or writing on the event loop of the
/// thread that made it, and emits activated() while it is ready. It does not own
/// the descriptor, which must stay open while the notifier is enabled.
class ZU_CORE_EXPORT ZSocketNotifier : public ZObject, private ZEventDispatcher::Source
{
    Z_OBJECT
public:
    /// What to watch for.
    enum Type
    {
        /// Data to read (or the peer's end).
        Read,
        /// Room to write.
        Write
    };
    /// A notifier for `fd`, enabled, owned by `parent`.
    ZSocketNotifier(int fd, Type type, ZObject *parent = nullptr);
    /// Stops watching.
    ~ZSocketNotifier() override;

    /// The descriptor.
    int socket() const { return m_fd; }
    /// What it watches for.
    Type type() const { return m_type; }
    /// Watches, or stops watching, from the next round of the loop on.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    /// Whether it watches.
    bool isEnabled() const { return m_enabled; }

    /// Signal: the descriptor is ready, with the descriptor; emitted from the event
    /// loop on every round while it stays ready.
    ZSignal<int> activated;

private:
    int fd() const override { return m_enabled ? m_fd : -1; }
    short events() override;
    void dispatch(short revents) override;

    int m_fd;
    Type m_type;
    bool m_enabled = true;
};
