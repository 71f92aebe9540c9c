#pragma once

#include <zu/core/ZObject.h>

#include <string>

// Cases of two and three sources in one process on the location portal's
// road, run inside a sandbox against the real portal (tests/portal): every
// source gets its positions, and when one ends or is deleted inside its own
// signal, the others go on; and one source that starts its updates again
// after another application's session ended.
namespace PortalCases {
// Runs the case `name` with sources owned by `owner`: 0 passed, 1 failed, 2 unknown case.
int run(const std::string &name, ZObject *owner);
} // namespace PortalCases
