#pragma once

// What the tables of both roads share: a row is a state reached from a new
// road, an event, and what follows (the calls the scripted service got, the
// next state, what the owner heard).
#include "FakeOwner.h"
#include "ScriptedService.h"

#include <support/LoopWait.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

template <class Fixture> struct RoadRow
{
    const char *state = "";
    std::function<bool(Fixture &)> reach;
    const char *event = "";
    std::function<void(Fixture &)> fire;
    std::vector<std::string> calls;
    const char *next = "";
    int errors = 0;
    const char *failedCall = "";
    int handedOn = 0;
};

template <class Fixture> void PrintTo(const RoadRow<Fixture> &row, std::ostream *out)
{
    *out << row.state << " / " << row.event;
}

// Runs `row` on `f`: the calls since the state was reached and the state come
// as the row says (waited for, bounded), then what the owner heard.
template <class Fixture> void checkRow(Fixture &f, const RoadRow<Fixture> &row)
{
    ASSERT_TRUE(row.reach(f)) << "could not reach " << row.state << "; the service saw "
                              << ::testing::PrintToString(f.service->seen()) << ", state "
                              << f.stateName();
    const std::size_t before = f.service->seen().size();
    row.fire(f);
    const auto since = [&] {
        const std::vector<std::string> all = f.service->seen();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    };
    runLoopUntil(
        [&] {
            return since() == row.calls && f.stateName() == row.next &&
                   static_cast<int>(f.owner.handedOn.size()) == row.handedOn;
        },
        2000);
    EXPECT_EQ(since(), row.calls);
    EXPECT_EQ(f.stateName(), row.next);
    EXPECT_EQ(static_cast<int>(f.owner.errors.size()), row.errors);
    EXPECT_EQ(f.owner.clientReport.failedCall().toStdString(), row.failedCall);
    EXPECT_EQ(static_cast<int>(f.owner.handedOn.size()), row.handedOn);
}
