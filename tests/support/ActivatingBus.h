#pragma once

#include <filesystem>
#include <string>

namespace zutest {

// Writes into `directory` a configuration of the test bus with a service
// directory of its own, in which the location service is started on demand
// by `exec` (a command line for /bin/sh -c); returns the configuration's path.
std::string writeActivatingBusConfig(const std::filesystem::path &directory,
                                     const std::string &exec);

} // namespace zutest
