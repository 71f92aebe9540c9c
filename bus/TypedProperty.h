#pragma once

#include <zu/core/ZObject.h>
#include <zu/core/ZVariant.h>

// Reads a declared property of a proxy by its bus name: the value when it holds
// T already, else the value converted to T, else T's default (0, false, the
// empty string or path, 0.0, (0, 0)). Nothing is raised or logged.
template <class T> T readTypedProperty(const ZObject &proxy, const char *name)
{
    return proxy.property(name).template value<T>();
}
