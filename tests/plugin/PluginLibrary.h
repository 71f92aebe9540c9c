#pragma once

#include <string>

class ZObject;

// The built plug-in, opened with dlopen, and its two entry points. The library
// is never closed: the framework may hold it too, and objects made by it must
// keep their code.
class PluginLibrary
{
public:
    PluginLibrary();

    bool isLoaded() const { return m_handle != nullptr; }
    const std::string &error() const { return m_error; }

    const unsigned char *queryMetaData() const;
    ZObject *instance() const;

private:
    void *m_handle = nullptr;
    const unsigned char *(*m_queryMetaData)() = nullptr;
    ZObject *(*m_instance)() = nullptr;
    std::string m_error;
};
