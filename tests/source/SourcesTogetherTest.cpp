// Several sources of one process follow a flood of fixes on the one
// connection: the updates that wait for them together are read together, and
// each source still gets every fix, in order, once, also when each runs a
// loop of its own inside positionUpdated (which delivers further updates
// while the others' positions read with its own wait for their turn). A
// source deleted inside another's positionUpdated, or deleting itself there,
// stops getting any, and the others go on.
#include "SourceTest.h"

#include <zu/core/ZPointer.h>

#include <array>
#include <memory>
#include <vector>

namespace {
constexpr int Sources = 4;
constexpr double FirstFix = 10.0;
constexpr int Fixes = 20;
// Inside the first source's positionUpdated: at this fix it deletes the
// third source, and at that one itself.
constexpr double DeleteThird = 15.0;
constexpr double DeleteItself = 22.0;
// At this fix each source runs a loop inside positionUpdated.
constexpr double RunALoop = 12.0;

// The fixes of the flood a source saw, in the order it saw them.
bool isInOrderFromFirst(const std::vector<double> &seen)
{
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i] != FirstFix + static_cast<double>(i))
            return false;
    return true;
}
} // namespace

TEST_F(SourceTest, SourcesReadTogetherGetEveryFixInOrder)
{
    std::array<std::unique_ptr<ZGeoPositionInfoSourceGeoclue2>, Sources> sources;
    std::array<std::vector<double>, Sources> seen;
    std::size_t seenByThirdWhenDeleted = 0;
    ZObject context;
    for (int i = 0; i < Sources; ++i) {
        sources[i] = makeSource();
        ZObject::connect(sources[i].get(), &ZGeoPositionInfoSource::positionUpdated, &context,
                         [&, i](const ZGeoPositionInfo &position) {
                             const double latitude = position.coordinate().latitude();
                             if (latitude >= FirstFix)
                                 seen[i].push_back(latitude);
                             if (latitude == RunALoop)
                                 spin(30);
                             if (i == 0 && latitude == DeleteThird) {
                                 seenByThirdWhenDeleted = seen[2].size();
                                 sources[2].reset();
                             }
                             if (i == 0 && latitude == DeleteItself)
                                 sources[0].reset();
                         });
    }
    ASSERT_TRUE(control->publish(1.0, 1.0));
    for (auto &source : sources)
        source->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return ownStartedClients() == Sources; }));
    spin(100); // each source's first fix

    // The first read of the flood is answered late: meanwhile every source's
    // next updates arrive and wait, and are read together.
    ASSERT_TRUE(control->delayNext("Get:Heading", 200));
    for (int n = 0; n < Fixes; ++n)
        ASSERT_TRUE(control->publish(FirstFix + n, 0.0));
    const double last = FirstFix + Fixes - 1;
    ASSERT_TRUE(waitUntil(
        [&] {
            return !seen[1].empty() && seen[1].back() == last && !seen[3].empty() &&
                   seen[3].back() == last;
        },
        10000));
    spin(100);

    EXPECT_FALSE(sources[0]);
    EXPECT_FALSE(sources[2]);
    for (int i = 0; i < Sources; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(isInOrderFromFirst(seen[i]));
    }
    EXPECT_EQ(seen[1].size(), static_cast<std::size_t>(Fixes));
    EXPECT_EQ(seen[3].size(), static_cast<std::size_t>(Fixes));
    EXPECT_EQ(seen[0].back(), DeleteItself);
    EXPECT_EQ(seen[2].size(), seenByThirdWhenDeleted);
    sources = {};
    ASSERT_TRUE(waitUntil([&] { return ownClients() == 0; }));
}
