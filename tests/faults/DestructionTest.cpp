// The source destroyed at every step of its client's road: nothing of it runs
// afterwards (no handler, no log record), destruction sends no Stop but gives
// the client back (DeleteClient, also for a client whose CreateClient was
// still on its way), and the last position is kept in the file when there is one.
#include "FaultsTest.h"

#include <source/LastPositionFile.h>

#include <zu/core/ZPointer.h>

#include <filesystem>

namespace {

enum class Step
{
    BeforeCreateClientReply,
    BeforeStartReply,
    AfterPosition,
    StopInFlight,
    InsidePositionUpdated, // deleteLater from a receiver of positionUpdated
};

enum class Deletion
{
    Direct,
    ByParent,
    DeleteLater,
};

struct DestroyCase
{
    const char *name;
    Step step;
    Deletion deletion;
    bool positionKept; // a valid position reached the source before its end
};

void PrintTo(const DestroyCase &c, std::ostream *out)
{
    *out << c.name;
}

const DestroyCase destroyCases[] = {
    {"BeforeCreateClientReply", Step::BeforeCreateClientReply, Deletion::Direct, false},
    {"BeforeStartReply", Step::BeforeStartReply, Deletion::ByParent, false},
    {"AfterPosition", Step::AfterPosition, Deletion::Direct, true},
    {"StopInFlight", Step::StopInFlight, Deletion::ByParent, true},
    {"InsidePositionUpdated", Step::InsidePositionUpdated, Deletion::DeleteLater, true},
};

constexpr uint32_t DelayMs = 600;

class FaultsDestruction : public FaultsTest, public ::testing::WithParamInterface<DestroyCase>
{};

} // namespace

TEST_P(FaultsDestruction, NothingRunsAfterTheSourceIsGone)
{
    const DestroyCase &c = GetParam();
    if (c.step == Step::BeforeCreateClientReply) {
        ASSERT_TRUE(control->delayNext("CreateClient", DelayMs));
    }
    if (c.step == Step::BeforeStartReply) {
        ASSERT_TRUE(control->delayNext("Start", DelayMs));
    }
    if (c.step == Step::StopInFlight) {
        ASSERT_TRUE(control->delayNext("Stop", DelayMs));
    }
    ASSERT_TRUE(control->publish(51.0, 7.0));

    auto *parent = new ZObject(app.get());
    ZPointer<ZGeoPositionInfoSourceGeoclue2> source = new ZGeoPositionInfoSourceGeoclue2(parent);
    SourceSpy spy(*source);
    ZObject handlerContext;
    if (c.deletion == Deletion::DeleteLater) {
        ZObject::connect(source.data(), &ZGeoPositionInfoSource::positionUpdated, &handlerContext,
                         [&source](const ZGeoPositionInfo &) {
                             if (source)
                                 source->deleteLater();
                         });
    }
    source->startUpdates();
    switch (c.step) {
    case Step::BeforeCreateClientReply:
        ASSERT_TRUE(waitForCall("CreateClient"));
        break;
    case Step::BeforeStartReply:
        ASSERT_TRUE(waitForCall("Start"));
        break;
    case Step::AfterPosition:
        ASSERT_TRUE(waitUntil([&] { return spy.positionCount >= 1; }));
        break;
    case Step::StopInFlight:
        ASSERT_TRUE(waitUntil([&] { return spy.positionCount >= 1; }));
        source->endUpdates();
        ASSERT_TRUE(waitForCall("Stop"));
        break;
    case Step::InsidePositionUpdated:
        ASSERT_TRUE(waitUntil([&] { return source.isNull(); }));
        break;
    }

    if (c.deletion == Deletion::Direct)
        delete source.data();
    else if (c.deletion == Deletion::ByParent)
        delete parent;
    ASSERT_TRUE(source.isNull());
    const std::size_t logsAtEnd = logCount();
    const long positionsAtEnd = spy.positionCount;
    const std::vector<std::string> callsAtEnd = ownMembers();

    // Past every delayed reply, with a new fix for a client the service still runs.
    ASSERT_TRUE(control->publish(52.0, 8.0));
    spin(static_cast<int>(DelayMs) + 400);

    EXPECT_EQ(logCount(), logsAtEnd)
        << "a handler ran after the source was destroyed: " << logs.back().text;
    EXPECT_EQ(spy.positionCount, positionsAtEnd);
    const std::vector<std::string> members = ownMembers();
    ASSERT_GE(members.size(), callsAtEnd.size());
    std::vector<std::string> after(members.begin() + static_cast<std::ptrdiff_t>(callsAtEnd.size()),
                                   members.end());
    std::erase(after, "DeleteClient");
    EXPECT_TRUE(after.empty()) << "the source's end reached the service: " << after.front();
    EXPECT_EQ(countOf("DeleteClient"), 1);
    EXPECT_EQ(ownClients(), 0);
    EXPECT_EQ(countOf("Stop"), c.step == Step::StopInFlight ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(cacheFilePath().toStdString()), c.positionKept);
    if (c.deletion != Deletion::ByParent)
        delete parent;
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultsDestruction, ::testing::ValuesIn(destroyCases),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });
