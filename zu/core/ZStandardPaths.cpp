/*
 * Works out standard directories as path strings from environment variables, the password database
 * and the name of the running process, without checking that they exist or creating them.
 * writableLocation() hands the choice to location(), which takes a generic base and, for some
 * cases, adds the application's name or a fixed child to it. An empty string means that there is
 * no such location, and the helpers that append to a base pass it on instead of building a path
 * from it.
 */
#include <zu/core/ZStandardPaths.h>

#include <zu/core/ZEnvironment.h>

#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string withoutTrailingSlashes(std::string path)
{
    // The size test keeps the root: "/" stays as it is, while "/srv/a//" becomes "/srv/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An absolute path from the environment, or nothing: relative XDG values are
// ignored, as the XDG rules ask.
std::string absoluteFromEnvironment(const char *name)
{
    const std::string value = zEnvironmentVariable(name).toStdString();
    if (value.empty() || value.front() != '/')
        return {};
    return withoutTrailingSlashes(value);
}

std::string homeDirectory()
{
    if (std::string home = absoluteFromEnvironment("HOME"); !home.empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size. The strings of entry
    // lie in this buffer, so it must live until pw_dir has been copied.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry = {};
    struct passwd *found = nullptr;
    // A user without an entry gives a zero return with found null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return withoutTrailingSlashes(ZString::fromUtf8(found->pw_dir).toStdString());
}

std::string xdgOrHome(const char *variable, const char *belowHome)
{
    if (std::string path = absoluteFromEnvironment(variable); !path.empty())
        return path;
    const std::string home = homeDirectory();
    // belowHome brings its own slash: "/srv/a" and "/.cache" give "/srv/a/.cache". Without the
    // empty test a missing home would yield "/.cache" at the root.
    return home.empty() ? std::string() : home + belowHome;
}

// The executable's name as the kernel keeps it, made safe as one path component.
std::string applicationDirectoryName()
{
    // stdio, not a stream: no locale or iostream set-up for sixteen bytes.
    std::string name;
    // The kernel cuts this name to 15 bytes, so programs whose names share that beginning get the
    // same directory.
    if (FILE *comm = std::fopen("/proc/self/comm", "re")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, comm))
            name.assign(line, std::strcspn(line, "\n"));
        std::fclose(comm);
    }
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    // As a path component either name would lead to the generic directory itself or its parent.
    // The empty result makes applicationLocation() use the generic directory unchanged.
    if (name == "." || name == "..")
        return {};
    return ZString::fromUtf8(name).toStdString();
}

std::string applicationLocation(const std::string &generic)
{
    if (generic.empty())
        return {};
    const std::string name = applicationDirectoryName();
    return name.empty() ? generic : generic + "/" + name;
}

std::string below(const std::string &base, const char *child)
{
    return base.empty() ? std::string() : base + child;
}

std::string location(ZStandardPaths::StandardLocation which)
{
    switch (which) {
    case ZStandardPaths::HomeLocation:
        return homeDirectory();
    case ZStandardPaths::TempLocation:
        if (std::string temp = absoluteFromEnvironment("TMPDIR"); !temp.empty())
            return temp;
        return "/tmp";
    case ZStandardPaths::GenericDataLocation:
        return xdgOrHome("XDG_DATA_HOME", "/.local/share");
    case ZStandardPaths::GenericCacheLocation:
        return xdgOrHome("XDG_CACHE_HOME", "/.cache");
    case ZStandardPaths::GenericConfigLocation:
    case ZStandardPaths::ConfigLocation:
        return xdgOrHome("XDG_CONFIG_HOME", "/.config");
    case ZStandardPaths::RuntimeLocation:
        // There is no fallback below the home directory here: an unset or relative value gives an
        // empty result.
        return absoluteFromEnvironment("XDG_RUNTIME_DIR");
    case ZStandardPaths::AppDataLocation:
    case ZStandardPaths::AppLocalDataLocation:
        // The inner call names a generic location, which does not call location() again, so the
        // recursion is one level deep.
        return applicationLocation(location(ZStandardPaths::GenericDataLocation));
    case ZStandardPaths::AppConfigLocation:
        return applicationLocation(location(ZStandardPaths::GenericConfigLocation));
    case ZStandardPaths::CacheLocation:
        return applicationLocation(location(ZStandardPaths::GenericCacheLocation));
    case ZStandardPaths::FontsLocation:
        return below(location(ZStandardPaths::GenericDataLocation), "/fonts");
    case ZStandardPaths::ApplicationsLocation:
        return below(location(ZStandardPaths::GenericDataLocation), "/applications");
    case ZStandardPaths::DesktopLocation:
    case ZStandardPaths::DocumentsLocation:
    case ZStandardPaths::MusicLocation:
    case ZStandardPaths::MoviesLocation:
    case ZStandardPaths::PicturesLocation:
    case ZStandardPaths::DownloadLocation:
        break;
    }
    // The user directories (Desktop, Documents, ...) are configured in
    // user-dirs.dirs, which this framework does not read.
    return {};
}

} // namespace

ZString ZStandardPaths::writableLocation(StandardLocation which)
{
    return ZString::fromUtf8(location(which));
}
