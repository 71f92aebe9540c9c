/*
 * Reads environment variables through getenv, treating a null name as an unset variable.
 */
#include <zu/core/ZEnvironment.h>

#include <cstdlib>

ZString zEnvironmentVariable(const char *name, const ZString &defaultValue)
{
    const char *value = name ? std::getenv(name) : nullptr;
    // A variable set to "" gives an empty string, not the default.
    return value ? ZString::fromUtf8(value) : defaultValue;
}

bool zEnvironmentVariableIsSet(const char *name)
{
    return name && std::getenv(name) != nullptr;
}

bool zEnvironmentVariableIsEmpty(const char *name)
{
    const char *value = name ? std::getenv(name) : nullptr;
    return !value || *value == '\0';
}
