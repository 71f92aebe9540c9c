/*
 * Holds one shared category, constructed thread-safely on the first call.
 */
#include "ZPositioningLogging.h"

const ZLoggingCategory &zuPositioningLog()
{
    static const ZLoggingCategory category("zu.positioning");
    return category;
}
