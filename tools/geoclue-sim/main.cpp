// zu-geoclue-sim: a GeoClue2-compatible location service for tests and demos.
#include <cstdio>

#include "Simulator.h"
#include "options/SimOptions.h"
#include "tracks/TrackReader.h"

// Returns the status that parsing gave, 2 for a track that comes out empty, or the result of
// run().
int main(int argc, char **argv)
{
    auto parsed = geosim::SimOptions::parse(argc, argv);
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    geosim::SimOptions options = std::move(std::get<geosim::SimOptions>(parsed));
    geosim::Track track;
    if (!options.trackFile.empty()) {
        std::string error;
        track = geosim::TrackReader::read(options.trackFile, error);
        // An empty track counts as a failed read, with the reason in `error`.
        if (track.empty()) {
            std::fprintf(stderr, "zu-geoclue-sim: %s\n", error.c_str());
            return 2;
        }
    }
    // Without a track file the track passed on is empty. The options are moved only now, as
    // trackFile was needed above.
    geosim::Simulator simulator(std::move(options), std::move(track));
    return simulator.run();
}
