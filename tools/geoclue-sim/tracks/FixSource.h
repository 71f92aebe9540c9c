#pragma once

#include <functional>
#include <memory>

#include "tracks/Fix.h"

namespace geosim {

using FixSink = std::function<void(std::shared_ptr<const Fix>)>;

// Where fixes come from between control calls: a fixed position or a track.
class FixSource
{
public:
    virtual ~FixSource() = default;
    // Begins publishing to `sink` from the event loop; negative errno on failure.
    virtual int start() = 0;
    // The service is idle (no client started) and stops its source; start()
    // resumes it. A source that has nothing to stop ignores it.
    virtual void pause() {}
};

} // namespace geosim
