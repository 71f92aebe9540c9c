#pragma once

// Watches one file descriptor on the thread's event loop and emits activated
// when it is ready. It does not own the descriptor. Thread: use it on the thread that made
// it; nothing in it is locked.

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>

// Watches one file descriptor for reading or writing on the thread's event loop.
class ZU_CORE_EXPORT ZSocketNotifier : public ZObject, private ZEventDispatcher::Source
{
    Z_OBJECT
public:
    enum Type
    {
        Read,
        Write
    };
    ZSocketNotifier(int fd, Type type, ZObject *parent = nullptr);
    ~ZSocketNotifier() override;

    int socket() const { return m_fd; }
    Type type() const { return m_type; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    ZSignal<int> activated; // the descriptor

private:
    int fd() const override { return m_enabled ? m_fd : -1; }
    short events() override;
    void dispatch(short revents) override;

    int m_fd;
    Type m_type;
    bool m_enabled = true;
};
