/*
 * Runs timers by registering one deadline at a time with the ZEventDispatcher. start computes the
 * deadline and arm registers it; when it comes due, fire re-arms a repeating timer and then emits
 * timeout. m_id is zero whenever no registration is pending, so it serves as both the handle to
 * cancel and the active flag. The static singleShot needs no ZTimer and registers its function
 * directly.
 */
#include <zu/core/ZTimer.h>

#include <zu/core/ZPointer.h>

#include <algorithm>

using Clock = ZEventDispatcher::Clock;

const ZMetaObject &ZTimer::staticMetaObject()
{
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder("ZTimer", &ZObject::staticMetaObject())
            .signal("timeout", &ZTimer::timeout)
            .method("start", static_cast<void (ZTimer::*)()>(&ZTimer::start))
            .method("stop", &ZTimer::stop)
            .property(
                "interval", "int", ZMetaProperty::ReadWrite,
                [](const ZObject *object, const ZMetaProperty &) -> ZVariant {
                    return ZVariant(static_cast<const ZTimer *>(object)->interval());
                },
                [](ZObject *object, const ZMetaProperty &, const ZVariant &value) {
                    bool ok = false;
                    const int interval = value.toInt(&ok);
                    // A value that does not convert leaves the interval alone. A double of 2.5 is
                    // accepted and sets 3.
                    if (ok)
                        static_cast<ZTimer *>(object)->setInterval(interval);
                    return ok;
                })
            .property(
                "singleShot", "bool", ZMetaProperty::ReadWrite,
                [](const ZObject *object, const ZMetaProperty &) -> ZVariant {
                    return ZVariant(static_cast<const ZTimer *>(object)->isSingleShot());
                },
                [](ZObject *object, const ZMetaProperty &, const ZVariant &value) {
                    if (value.typeId() != ZMetaType::Bool)
                        return false;
                    static_cast<ZTimer *>(object)->setSingleShot(value.toBool());
                    return true;
                })
            .property("active", "bool", ZMetaProperty::Read,
                      [](const ZObject *object, const ZMetaProperty &) -> ZVariant {
                          return ZVariant(static_cast<const ZTimer *>(object)->isActive());
                      })
            .build();
    return metaObject;
}

Z_OBJECT_IMPL(ZTimer, ZObject)

ZTimer::ZTimer(ZObject *parent) : ZObject(parent) {}

ZTimer::~ZTimer()
{
    // The registered callback holds a bare this, so it must be cancelled before the object goes.
    stop();
}

void ZTimer::start(int msec)
{
    m_interval = msec;
    start();
}

void ZTimer::start()
{
    // Drops the pending registration first; arm would overwrite m_id and leave the old one running
    // with no way to cancel it.
    stop();
    if (m_interval < 0)
        return; // a negative interval never comes due
    m_deadline = Clock::now() + std::chrono::milliseconds(m_interval);
    arm();
}

void ZTimer::stop()
{
    if (m_id != 0)
        ZEventDispatcher::instance()->unregisterTimer(m_id);
    m_id = 0;
}

int ZTimer::remainingTime() const
{
    if (!isActive())
        return -1;
    // Rounded up so that a timer with 0.2 ms left reports 1, and 0 only once it is due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

void ZTimer::arm()
{
    m_id = ZEventDispatcher::instance()->registerTimer(m_deadline, [this] { fire(); });
}

void ZTimer::fire()
{
    m_id = 0; // the dispatcher has dropped the registration
    if (!m_singleShot) {
        // The next deadline follows the previous one, not the moment of firing, so
        // the period does not drift; periods missed while the loop was busy are skipped.
        const auto period = std::chrono::milliseconds(m_interval);
        const auto now = Clock::now();
        if (period.count() == 0) {
            m_deadline = now;
        } else {
            m_deadline += period;
            // With a period of 100, an old deadline of 1000 and now at 1350, the deadline is first
            // 1100, then moves by 100 * (2 + 1) to 1400, the first step after now.
            if (m_deadline <= now)
                m_deadline += period * ((now - m_deadline) / period + 1);
        }
        // Armed before the emit so that a receiver calling stop() cancels the next round, and
        // because no member may be touched after it.
        arm();
    }
    timeout.emit(); // may delete this timer
}

void ZTimer::singleShot(int msec, const ZObject *context, std::function<void()> function)
{
    if (!function)
        return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(msec, 0));
    if (!context) {
        ZEventDispatcher::instance()->registerTimer(deadline, std::move(function));
        return;
    }
    // The guard turns null when the context is destroyed; the registration stays and does nothing
    // when due.
    ZPointer<const ZObject> guard(context);
    ZEventDispatcher::instance()->registerTimer(deadline, [guard, function = std::move(function)] {
        if (guard)
            function();
    });
}
