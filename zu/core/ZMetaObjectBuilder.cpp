/*
 * Collects property and method descriptions and hands them over as a finished ZMetaObject. Calls
 * to property() can be chained, and build() comes last because it moves the collected lists out of
 * the builder.
 */
#include <zu/core/ZMetaObject.h>

#include <zu/core/ZMetaType.h>

ZMetaObjectBuilder &ZMetaObjectBuilder::property(const char *name, const char *typeName,
                                                 ZMetaProperty::Access access,
                                                 ZMetaProperty::Reader reader,
                                                 ZMetaProperty::Writer writer)
{
    ZMetaObject::PropertyData data;
    data.name = name ? name : "";
    // Stored in normalized form, so "const ZString &" and "ZString" describe the same type.
    data.typeName = ZMetaType::normalizedType(typeName);
    data.access = access;
    data.reader = std::move(reader);
    data.writer = std::move(writer);
    m_properties.push_back(std::move(data));
    return *this;
}

ZMetaObject ZMetaObjectBuilder::build()
{
    return ZMetaObject(m_className, m_super, std::move(m_methods), std::move(m_properties));
}

ZMetaObject::MethodData ZMetaObjectBuilder::describe(const char *name, ZMetaMethod::Kind kind,
                                                     std::initializer_list<const char *> types,
                                                     std::initializer_list<const char *> names)
{
    ZMetaObject::MethodData data;
    // A null name becomes empty text, since a string cannot be built from a null pointer.
    data.name = name ? name : "";
    data.kind = kind;
    for (const char *type : types)
        data.types.push_back(ZMetaType::normalizedType(type));
    for (const char *parameter : names)
        data.names.emplace_back(parameter ? parameter : "");
    return data;
}
