#pragma once

// Environment variables as UTF-8 text. Reads the process environment;
// any thread, as long as nothing changes the environment meanwhile.

#include <zu/core/ZString.h>

// Environment variables, decoded as UTF-8 (invalid bytes become U+FFFD).
ZString zEnvironmentVariable(const char *name, const ZString &defaultValue = ZString());
bool zEnvironmentVariableIsSet(const char *name);
bool zEnvironmentVariableIsEmpty(const char *name); // unset or set to ""
