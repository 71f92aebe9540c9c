// Many processes that store their positions at the same moment: the newest
// one is in the file afterwards, whichever order they run in.
#include <source/LastPositionFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Writers = 16;
constexpr int Rounds = 6;

ZGeoPositionInfo positionNumber(int n, const ZDateTime &base)
{
    // A latitude of its own for each number, within -90 to 90.
    return ZGeoPositionInfo(ZGeoCoordinate(n * 0.5, 13.405), base.addMSecs(n * 1000LL));
}

// Starts one writer process per position, all held at a closed gate (a pipe
// that each reads until its writing end is closed), then opens the gate and
// waits for all of them. False when a writer could not be run or failed.
bool writeAllAtOnce(const std::vector<ZGeoPositionInfo> &positions)
{
    int gate[2];
    if (pipe(gate) != 0)
        return false;
    std::vector<pid_t> children;
    for (const ZGeoPositionInfo &position : positions) {
        const pid_t child = fork();
        if (child == 0) {
            close(gate[1]);
            char byte;
            while (read(gate[0], &byte, 1) > 0) {
            }
            writeLastPositionFile(position);
            _exit(0);
        }
        if (child < 0)
            break;
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    bool allWrote = children.size() == positions.size();
    for (const pid_t child : children) {
        int status = 0;
        allWrote = waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0 && allWrote;
    }
    return allWrote;
}

} // namespace

TEST(ConcurrentWriters, TheNewestPositionWins)
{
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ZDateTime base = ZDateTime::currentDateTime().addMSecs(-3600 * 1000LL);
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The positions of this round are all newer than the last round's; the
        // writers are forked in a shuffled order.
        std::vector<int> numbers(Writers);
        std::iota(numbers.begin(), numbers.end(), round * Writers);
        std::shuffle(numbers.begin(), numbers.end(), random);
        std::vector<ZGeoPositionInfo> positions;
        for (const int n : numbers)
            positions.push_back(positionNumber(n, base));
        ASSERT_TRUE(writeAllAtOnce(positions));
        ZGeoPositionInfo stored;
        readLastPositionFile(stored);
        ASSERT_TRUE(stored.isValid());
        const int newest = *std::max_element(numbers.begin(), numbers.end());
        EXPECT_EQ(stored.coordinate().latitude() * 2, newest)
            << "the number of the stored position";
        EXPECT_TRUE(stored.timestamp() == positionNumber(newest, base).timestamp());
    }
}
