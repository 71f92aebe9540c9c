#pragma once

#include <zu/core/ZMetaType.h>
#include <zu/core/ZObject.h>
#include <zu/core/ZVariant.h>

#include <optional>

// The registry name of T for a proxy's meta-object table, with T known to the
// registry from then on: a property's or a signal argument's type is declared
// once, by its C++ type, and the binding finds it by that name.
template <class T> const char *busType()
{
    ZMetaTypeId<T>::id();
    return ZMetaTypeId<T>::name;
}

// Reads a declared property of a proxy by its bus name: the value when it holds
// T or converts to T; empty when the read failed (the proxy's lastError() says
// why) or gave a value that does not convert. Nothing is raised or logged.
template <class T> std::optional<T> readProperty(const ZObject &proxy, const char *name)
{
    const ZVariant value = proxy.property(name);
    const int id = ZMetaTypeId<T>::id();
    if (value.typeId() == id)
        return *static_cast<const T *>(value.constData());
    const ZVariant converted = value.converted(id);
    if (!converted.isValid())
        return std::nullopt;
    return *static_cast<const T *>(converted.constData());
}
