#pragma once

// Marks what the framework's libraries export. They are built with hidden
// visibility, so a class or function that an application or a plug-in uses
// carries its library's mark and everything else stays inside the library.
#define ZU_DECL_EXPORT __attribute__((visibility("default")))

#define ZU_CORE_EXPORT ZU_DECL_EXPORT
#define ZU_DBUS_EXPORT ZU_DECL_EXPORT
#define ZU_POSITIONING_EXPORT ZU_DECL_EXPORT
