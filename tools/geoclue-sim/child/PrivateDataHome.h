#pragma once

#include <string>

namespace geosim {

// A new 0700 directory for the --exec command's XDG_DATA_HOME, so that what
// the command stores (a last-position file of a simulated position, above
// all) never lands in the user's own data. The directory and everything in it
// go with stop() or the destructor.
class PrivateDataHome
{
public:
    PrivateDataHome() = default;
    ~PrivateDataHome() { stop(); }
    PrivateDataHome(const PrivateDataHome &) = delete;
    PrivateDataHome &operator=(const PrivateDataHome &) = delete;

    // False with `error` set when the directory cannot be made.
    bool start(std::string &error);
    void stop();
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace geosim
