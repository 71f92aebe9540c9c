#pragma once

// The positioning module's logging category, "zu.positioning", made on first
// use. Any thread.

#include <zu/core/ZLoggingCategory.h>

// The positioning module's logging category, "zu.positioning", made on first use.
const ZLoggingCategory &zuPositioningLog();
