#pragma once

#include <zu/core/ZLoggingCategory.h>

// The plug-in's one logging category, "zu.positioning.geoclue2".
const ZLoggingCategory &logCategory();
