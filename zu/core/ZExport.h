#pragma once

/// \file
/// The export marks of the framework's libraries. They are built with hidden
/// visibility, so a class or function that an application or a plug-in uses
/// carries its library's mark and everything else stays inside the library.

/// Gives a symbol default visibility: exported from its shared library.
#define ZU_DECL_EXPORT __attribute__((visibility("default")))

/// Marks what libzucore exports.
#define ZU_CORE_EXPORT ZU_DECL_EXPORT
/// Marks what libzudbus exports.
#define ZU_DBUS_EXPORT ZU_DECL_EXPORT
/// Marks what libzupositioning exports.
#define ZU_POSITIONING_EXPORT ZU_DECL_EXPORT
