// zu-geoclue-script: runs a script of GeoClue2 calls against whatever service
// owns org.freedesktop.GeoClue2 on DBUS_SYSTEM_BUS_ADDRESS and prints what
// each connection received, normalised for comparing two services.
//
//   zu-geoclue-script SCRIPT [SETTLE_MS]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "ScriptRunner.h"

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zu-geoclue-script SCRIPT [SETTLE_MS]\n");
        return 2;
    }
    const char *address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::ifstream file(argv[1]);
    if (!address || !file) {
        std::fprintf(stderr,
                     "zu-geoclue-script: needs DBUS_SYSTEM_BUS_ADDRESS and a readable script\n");
        return 2;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    gcscript::ScriptRunner runner(address, argc == 3 ? std::atoi(argv[2]) : 200);
    std::string error;
    const bool ok = runner.run(lines, error);
    std::cout << runner.transcript();
    if (!ok)
        std::cerr << "zu-geoclue-script: " << error << "\n";
    return ok ? 0 : 1;
}
