#pragma once

#include <string>

class ZObject;

// Cases against the real GeoClue2 daemon on the system bus (which the calling
// script makes a private one), fed with a fix a second: what two sources in
// one process and quick restarts of one source must give.
class RealServiceCases
{
public:
    // Runs one case ("two-sources", "restart-in-one-turn", "request-next-turn")
    // with sources owned by `owner`; 0 when it passed, 1 when it failed, 2 for
    // an unknown case. Each says what it found on stdout.
    static int run(const std::string &name, ZObject *owner);
};
