#pragma once

// Environment variables as UTF-8 text. Reads the process environment;
// any thread, as long as nothing changes the environment meanwhile.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

// Environment variables, decoded as UTF-8 (invalid bytes become U+FFFD).
ZU_CORE_EXPORT ZString zEnvironmentVariable(const char *name,
                                            const ZString &defaultValue = ZString());
ZU_CORE_EXPORT bool zEnvironmentVariableIsSet(const char *name);
ZU_CORE_EXPORT bool zEnvironmentVariableIsEmpty(const char *name); // unset or set to ""
