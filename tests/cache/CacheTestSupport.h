/*
 * Builds one fixed, fully populated position record and reads, writes and probes files as raw
 * bytes, so that tests can compare what was stored with what comes back.
 */
#pragma once

#include <zu/core/ZDateTime.h>
#include <zu/positioning/ZGeoPositionInfo.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

// Small helpers of the last-position file tests.
namespace cachetest {

inline ZGeoPositionInfo fullRecord(Zu::TimeSpec spec = Zu::OffsetFromUTC)
{
    ZGeoPositionInfo info(ZGeoCoordinate(52.52, 13.405, 34.5),
                          ZDateTime::fromMSecsSinceEpoch(1797799278123LL, spec, 3600));
    info.setAttribute(ZGeoPositionInfo::Direction, 90.0);
    info.setAttribute(ZGeoPositionInfo::GroundSpeed, 1.4);
    info.setAttribute(ZGeoPositionInfo::HorizontalAccuracy, 5.0);
    return info;
}

inline std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool exists(const std::string &path)
{
    struct stat info = {};
    // lstat looks at a symbolic link itself, so even a dangling one counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

} // namespace cachetest
