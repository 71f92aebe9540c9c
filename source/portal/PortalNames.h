#pragma once

// What the source needs to know of the desktop's location portal: its bus
// name and object on the session bus, where its Requests and Sessions are
// made, and the accuracy levels of its Location interface (numbered
// differently from GeoClue2's).
#include <cstdint>

namespace Portal {

inline constexpr const char *ServiceName = "org.freedesktop.portal.Desktop";
inline constexpr const char *ObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char *LocationInterface = "org.freedesktop.portal.Location";
// A Request's path is RequestPathPrefix + the caller's unique name (without
// the colon, dots as underscores) + "/" + the caller's handle token.
inline constexpr const char *RequestPathPrefix = "/org/freedesktop/portal/desktop/request/";

inline constexpr uint32_t AccuracyNone = 0;
inline constexpr uint32_t AccuracyStreet = 4;
inline constexpr uint32_t AccuracyExact = 5;

// A Request's Response codes.
inline constexpr uint32_t ResponseSuccess = 0;
inline constexpr uint32_t ResponseCancelled = 1; // the user said no

// A Response that is no success carries no bus error: the source reports it
// under names of its own.
inline constexpr const char *RefusedByUserError = "zu.positioning.geoclue2.Portal.RefusedByUser";
inline constexpr const char *EndedWithoutAnswerError =
    "zu.positioning.geoclue2.Portal.EndedWithoutAnswer";

} // namespace Portal
