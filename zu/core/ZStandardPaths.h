#pragma once

// The user's standard locations (the XDG data home and the like) from the
// environment. Stateless; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

// Where things live for the user, after the XDG base directory rules.
class ZU_CORE_EXPORT ZStandardPaths
{
public:
    enum StandardLocation
    {
        DesktopLocation = 0,
        DocumentsLocation = 1,
        FontsLocation = 2,
        ApplicationsLocation = 3,
        MusicLocation = 4,
        MoviesLocation = 5,
        PicturesLocation = 6,
        TempLocation = 7,
        HomeLocation = 8,
        AppLocalDataLocation = 9,
        CacheLocation = 10,
        GenericDataLocation = 11, // $XDG_DATA_HOME, else ~/.local/share
        RuntimeLocation = 12,
        ConfigLocation = 13,
        DownloadLocation = 14,
        GenericCacheLocation = 15,
        GenericConfigLocation = 16,
        AppDataLocation = 17,
        AppConfigLocation = 18,
    };

    // The directory, without a trailing slash; empty when it cannot be determined.
    // Relative XDG values are ignored, as the XDG rules ask.
    static ZString writableLocation(StandardLocation location);
};
