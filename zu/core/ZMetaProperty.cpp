/*
 * Answers for one property by fetching its entry from the owning meta-object on each call. Without
 * an owner the getters give neutral answers, and read() and write() stop at the access check
 * before touching the entry.
 */
#include <zu/core/ZMetaObject.h>

#include <zu/core/ZMetaType.h>

const char *ZMetaProperty::name() const
{
    return m_owner ? m_owner->propertyData(m_local).name.c_str() : "";
}

const char *ZMetaProperty::typeName() const
{
    return m_owner ? m_owner->propertyData(m_local).typeName.c_str() : "";
}

int ZMetaProperty::typeId() const
{
    if (!m_owner)
        return ZMetaType::UnknownType;
    const ZMetaObject::PropertyData &data = m_owner->propertyData(m_local);
    return data.typeId.resolve(data.typeName.c_str());
}

bool ZMetaProperty::isReadable() const
{
    return m_owner && (m_owner->propertyData(m_local).access & Read) != 0;
}

bool ZMetaProperty::isWritable() const
{
    return m_owner && (m_owner->propertyData(m_local).access & Write) != 0;
}

int ZMetaProperty::propertyIndex() const
{
    // m_local counts within the owner alone; with an offset of 3, local 1 becomes 4.
    return m_owner ? m_owner->propertyOffset() + m_local : -1;
}

ZVariant ZMetaProperty::read(const ZObject *object) const
{
    if (!object || !isReadable())
        return {};
    const auto &reader = m_owner->propertyData(m_local).reader;
    return reader ? reader(object, *this) : ZVariant();
}

bool ZMetaProperty::write(ZObject *object, const ZVariant &value) const
{
    if (!object || !isWritable())
        return false;
    const auto &writer = m_owner->propertyData(m_local).writer;
    // Read and Write flags do not guarantee a function, so an empty writer reports failure.
    return writer && writer(object, *this, value);
}
