/*
 * Holds the meta-object table that makes Probe's members reachable by name, along with the methods
 * that record what arrives. A call by name or a property access goes through this table to the
 * member or lambda given for it, and the tests then read the effect from Probe's public lists. The
 * notify overrides log connections in the same way.
 */
#include "Probe.h"

const ZMetaObject &Probe::staticMetaObject()
{
    // The order of entries fixes their indices, and tests rely on valueChanged and "value" being
    // the first of their kind. The undeclared signal is left out on purpose.
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder("Probe", &ZObject::staticMetaObject())
            .signal("valueChanged", &Probe::valueChanged, {"int"}, {"value"})
            .signal("labelled", &Probe::labelled, {"const ZString &", "int"}, {"label", "value"})
            .method("record", &Probe::record, {"int"}, {"value"})
            .method("recordLabel", &Probe::recordLabel, {"ZString", "int"})
            .method("ping", &Probe::ping)
            .property(
                "value", "int", ZMetaProperty::ReadWrite,
                [](const ZObject *object, const ZMetaProperty &) -> ZVariant {
                    // The cast holds because this entry belongs to Probe's table, so the object is
                    // a Probe.
                    return ZVariant(static_cast<const Probe *>(object)->value());
                },
                [](ZObject *object, const ZMetaProperty &, const ZVariant &value) {
                    // The returned flag tells the caller whether the write was accepted. For
                    // "text" the conversion clears ok, so setValue() is skipped and nothing is
                    // emitted.
                    bool ok = false;
                    const int number = value.toInt(&ok);
                    if (ok)
                        static_cast<Probe *>(object)->setValue(number);
                    return ok;
                })
            .property("pings", "int", ZMetaProperty::Read,
                      [](const ZObject *object, const ZMetaProperty &) -> ZVariant {
                          return ZVariant(static_cast<const Probe *>(object)->pings);
                      })
            .build();
    return metaObject;
}

Z_OBJECT_IMPL(Probe, ZObject)

void Probe::setValue(int value)
{
    m_value = value;
    // Emitted after the value is stored, so a handler that calls value() sees the new one. Setting
    // the same value again emits again.
    valueChanged.emit(value);
}

void Probe::recordLabel(const ZString &label, int value)
{
    labels.push_back(label.toStdString() + "=" + std::to_string(value));
}

void Probe::connectNotify(const ZMetaMethod &signal)
{
    // An invalid signal is logged as "<invalid>", without asking it for a name.
    notifications.push_back(std::string("connect ") +
                            (signal.isValid() ? signal.name() : "<invalid>"));
}

void Probe::disconnectNotify(const ZMetaMethod &signal)
{
    notifications.push_back(std::string("disconnect ") +
                            (signal.isValid() ? signal.name() : "<invalid>"));
}
