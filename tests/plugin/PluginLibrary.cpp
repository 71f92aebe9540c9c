/*
 * Opens the plug-in and looks up both entry points on construction. If either step fails, the
 * handle ends up null and the error text is set, so callers check isLoaded() before using the
 * entry points.
 */
#include "PluginLibrary.h"

#include <dlfcn.h>

PluginLibrary::PluginLibrary()
{
    m_handle = dlopen(ZU_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_error = dlerror();
        return;
    }
    m_queryMetaData =
        reinterpret_cast<const unsigned char *(*)()>(dlsym(m_handle, "zu_plugin_query_metadata"));
    m_instance = reinterpret_cast<ZObject *(*)()>(dlsym(m_handle, "zu_plugin_instance"));
    if (!m_queryMetaData || !m_instance) {
        m_error = "an entry point is missing";
        m_handle = nullptr;
    }
}

const unsigned char *PluginLibrary::queryMetaData() const
{
    return m_queryMetaData ? m_queryMetaData() : nullptr;
}

ZObject *PluginLibrary::instance() const
{
    return m_instance ? m_instance() : nullptr;
}
