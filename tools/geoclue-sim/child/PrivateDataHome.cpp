/*
 * Makes a temporary directory and removes it with its contents; the path is held only between a
 * successful start() and stop(), so a repeated stop() does nothing.
 */
#include "child/PrivateDataHome.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace geosim {

bool PrivateDataHome::start(std::string &error)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zu-geoclue-sim-data-XXXXXX";
    // Fills in the X's in place, so `pattern` is the real path afterwards.
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a private XDG_DATA_HOME in " + pattern + ": " + std::strerror(errno);
        return false;
    }
    m_path = std::move(pattern);
    return true;
}

void PrivateDataHome::stop()
{
    if (m_path.empty())
        return;
    // remove_all removes symbolic links themselves, never what they point to.
    std::error_code failure;
    std::filesystem::remove_all(m_path, failure);
    if (failure)
        std::fprintf(stderr, "zu-geoclue-sim: cannot remove %s: %s\n", m_path.c_str(),
                     failure.message().c_str());
    // Forgotten even when the removal failed, so it isn't tried again.
    m_path.clear();
}

} // namespace geosim
