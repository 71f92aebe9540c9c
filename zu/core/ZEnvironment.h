#pragma once

/// \file
/// Environment variables as UTF-8 text. Reads the process environment;
/// any thread, as long as nothing changes the environment meanwhile.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

/// The variable `name` decoded as UTF-8 (invalid bytes become U+FFFD);
/// `defaultValue` when it is not set.
ZU_CORE_EXPORT ZString zEnvironmentVariable(const char *name,
                                            const ZString &defaultValue = ZString());
/// Whether the variable `name` is set, be it empty.
ZU_CORE_EXPORT bool zEnvironmentVariableIsSet(const char *name);
/// Whether the variable `name` is unset or set to "".
ZU_CORE_EXPORT bool zEnvironmentVariableIsEmpty(const char *name);
