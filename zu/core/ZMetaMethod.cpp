/*
 * Answers questions about one signal or method through a handle that holds just the describing
 * class and a position in that class's own table. Returned strings point into the table. A
 * default-made handle has no class and gives values such as "", 0 or -1, and its calls do nothing.
 */
#include <zu/core/ZMetaObject.h>

#include <zu/core/ZMetaType.h>

const char *ZMetaMethod::name() const
{
    return m_owner ? m_owner->methodData(m_local).name.c_str() : "";
}

ZMetaMethod::Kind ZMetaMethod::kind() const
{
    return m_owner ? m_owner->methodData(m_local).kind : Method;
}

int ZMetaMethod::parameterCount() const
{
    return m_owner ? static_cast<int>(m_owner->methodData(m_local).types.size()) : 0;
}

const char *ZMetaMethod::parameterType(int index) const
{
    if (index < 0 || index >= parameterCount())
        return "";
    return m_owner->methodData(m_local).types[static_cast<std::size_t>(index)].c_str();
}

const char *ZMetaMethod::parameterName(int index) const
{
    if (!m_owner || index < 0)
        return "";
    const auto &names = m_owner->methodData(m_local).names;
    return static_cast<std::size_t>(index) < names.size()
               ? names[static_cast<std::size_t>(index)].c_str()
               : "";
}

int ZMetaMethod::parameterTypeId(int index) const
{
    if (index < 0 || index >= parameterCount())
        return ZMetaType::UnknownType;
    // The index was checked against types only; it fits typeIds too, because the ZMetaObject
    // constructor gives that list the same size.
    const ZMetaObject::MethodData &data = m_owner->methodData(m_local);
    const auto at = static_cast<std::size_t>(index);
    return data.typeIds[at].resolve(data.types[at].c_str());
}

int ZMetaMethod::methodIndex() const
{
    return m_owner ? m_owner->methodOffset() + m_local : -1;
}

// Neither the object's class nor the number and types of args are checked here; the invoker casts
// them to what was declared.
void ZMetaMethod::invokeDirect(ZObject *object, void **args) const
{
    if (!m_owner || !object)
        return;
    const auto &invoker = m_owner->methodData(m_local).invoker;
    if (invoker)
        invoker(object, args);
}

const ZSignalBase *ZMetaMethod::signalOf(const ZObject *object) const
{
    if (!m_owner || !object)
        return nullptr;
    const auto &signalOf = m_owner->methodData(m_local).signalOf;
    return signalOf ? signalOf(object) : nullptr;
}
