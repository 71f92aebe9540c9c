/*
 * Connects to the three signals of one source and stores what they deliver in public members that
 * tests read directly. The lambdas write to the spy through `this`, so it must stay at the same
 * address while connected.
 */
#include "SourceSpy.h"

SourceSpy::SourceSpy(ZGeoPositionInfoSourceGeoclue2 &source, bool keepPositions)
    : keep(keepPositions)
{
    auto *s = &source;
    ZObject::connect(s, &ZGeoPositionInfoSource::positionUpdated, &context,
                     [this](const ZGeoPositionInfo &info) {
                         ++positionCount;
                         lastPosition = info;
                         if (keep)
                             positions.push_back(info);
                     });
    ZObject::connect(s, &ZGeoPositionInfoSource::updateTimeout, &context, [this] { ++timeouts; });
    ZObject::connect(s, &ZGeoPositionInfoSource::error, &context,
                     [this, s](ZGeoPositionInfoSource::Error code) {
                         errors.push_back(code);
                         // Read inside the handler, because currentError() may have changed by the
                         // time a test looks. Both vectors grow together, so equal indexes belong
                         // to the same signal.
                         errorCodeSeenInHandler.push_back(s->currentError());
                     });
}
