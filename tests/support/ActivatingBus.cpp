/*
 * Derives a bus configuration from the common test one by adding a service directory just before
 * the closing tag, and writes the service file that lets the bus start the location service.
 */
#include "ActivatingBus.h"

#include <fstream>
#include <sstream>

namespace zutest {

std::string writeActivatingBusConfig(const std::filesystem::path &directory,
                                     const std::string &exec)
{
    std::filesystem::create_directories(directory / "services");
    std::ifstream in(ZU_TEST_BUS_CONFIG);
    std::stringstream config;
    config << in.rdbuf();
    std::string text = config.str();
    const std::string servicedir =
        "<servicedir>" + (directory / "services").string() + "</servicedir>\n</busconfig>";
    // The template must contain the closing tag; without it replace throws std::out_of_range.
    text.replace(text.rfind("</busconfig>"), std::string("</busconfig>").size(), servicedir);
    std::ofstream(directory / "bus.conf") << text;
    // The command is wrapped in single quotes, so exec must not contain any itself.
    std::ofstream(directory / "services" / "org.freedesktop.GeoClue2.service")
        << "[D-BUS Service]\nName=org.freedesktop.GeoClue2\nExec=/bin/sh -c '" << exec << "'\n";
    return (directory / "bus.conf").string();
}

} // namespace zutest
