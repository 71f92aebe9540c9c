#pragma once

/// \file
/// The user's standard locations (the XDG data home and the like) from the
/// environment. Stateless; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

/// Where things live for the user, after the XDG base directory rules, from the
/// environment alone. Stateless; any thread.
class ZU_CORE_EXPORT ZStandardPaths
{
public:
    /// A kind of location. The user directories (Desktop, Documents, Music, Movies,
    /// Pictures, Download) come from user-dirs.dirs, which the framework does not
    /// read: they are always empty.
    enum StandardLocation
    {
        /// Empty (user-dirs.dirs).
        DesktopLocation = 0,
        /// Empty (user-dirs.dirs).
        DocumentsLocation = 1,
        /// The generic data location's "fonts".
        FontsLocation = 2,
        /// The generic data location's "applications".
        ApplicationsLocation = 3,
        /// Empty (user-dirs.dirs).
        MusicLocation = 4,
        /// Empty (user-dirs.dirs).
        MoviesLocation = 5,
        /// Empty (user-dirs.dirs).
        PicturesLocation = 6,
        /// $TMPDIR, else /tmp.
        TempLocation = 7,
        /// The home directory.
        HomeLocation = 8,
        /// The generic data location with the application's name appended.
        AppLocalDataLocation = 9,
        /// The generic cache location with the application's name appended.
        CacheLocation = 10,
        /// $XDG_DATA_HOME, else ~/.local/share.
        GenericDataLocation = 11,
        /// $XDG_RUNTIME_DIR; empty when unset.
        RuntimeLocation = 12,
        /// The generic config location.
        ConfigLocation = 13,
        /// Empty (user-dirs.dirs).
        DownloadLocation = 14,
        /// $XDG_CACHE_HOME, else ~/.cache.
        GenericCacheLocation = 15,
        /// $XDG_CONFIG_HOME, else ~/.config.
        GenericConfigLocation = 16,
        /// The generic data location with the application's name appended.
        AppDataLocation = 17,
        /// The generic config location with the application's name appended.
        AppConfigLocation = 18,
    };

    /// The directory, without a trailing slash; empty when it cannot be determined.
    /// Relative XDG values are ignored, as the XDG rules ask. Nothing is created.
    static ZString writableLocation(StandardLocation location);
};
