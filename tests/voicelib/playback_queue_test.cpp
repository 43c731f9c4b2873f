#include "playback_queue.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace voicelib {
namespace {

constexpr int kSettleBlocks = 10;
constexpr int kBurstBlocks = 1000;  // ten seconds
constexpr int kCalmBlocks = 6000;   // a minute

// Plays `blocks` blocks without a gap; how many times the queue shrank.
int play(PlaybackQueue& queue, int blocks) {
    int shrank = 0;
    for (int i = 0; i < blocks; ++i) shrank += queue.played();
    return shrank;
}

// Plays `blocks` blocks, then runs dry: whether the queue grew.
bool gapAfter(PlaybackQueue& queue, int blocks) {
    play(queue, blocks);
    return queue.grow();
}

// Each gap: the blocks played since the one before, and whether the queue
// grows at it.
struct GapCase {
    const char* name;
    std::vector<std::pair<int, bool>> gaps;
    int targetMs;
};

TEST(PlaybackQueueTest, GrowsWhenItRunsDryAgainSoonAndNotAtALoneGap) {
    const GapCase cases[] = {
        {"a lone gap, right after opening", {{0, false}}, 15},
        {"a lone gap, later", {{40000, false}}, 15},
        {"gaps a window apart", {{0, false}, {kBurstBlocks, false}, {kBurstBlocks, false}}, 15},
        {"the next gap just within the window", {{0, false}, {kBurstBlocks - 1, true}}, 20},
        {"one gap reported again as the queue refills", {{0, false}, {0, false}, {kSettleBlocks - 1, false}}, 15},
        {"a burst, up to the longest",
         {{0, false}, {kSettleBlocks, true}, {kSettleBlocks, true}, {kSettleBlocks, true}, {kSettleBlocks, false}},
         30},
        // Each report starts no window of its own, or a stream that runs dry
        // this often would never grow.
        {"running dry every few blocks",
         {{0, false}, {5, false}, {5, true}, {5, false}, {5, true}, {5, false}, {5, true}},
         30},
        {"a gap after a lone one, then one a window later",
         {{0, false}, {kBurstBlocks - 1, true}, {kBurstBlocks, false}},
         20},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackQueue queue(false);
        for (std::size_t i = 0; i < c.gaps.size(); ++i)
            EXPECT_EQ(gapAfter(queue, c.gaps[i].first), c.gaps[i].second) << "gap " << i;
        EXPECT_EQ(queue.targetMilliseconds(), c.targetMs);
    }
}

TEST(PlaybackQueueTest, ShrinksAStepAfterEachMinuteWithoutAGap) {
    PlaybackQueue queue(false);
    EXPECT_EQ(queue.targetMilliseconds(), 15);
    EXPECT_EQ(play(queue, 2 * kCalmBlocks), 0) << "never below the shortest";
    for (int i = 0; i < 4; ++i) gapAfter(queue, kSettleBlocks);
    ASSERT_EQ(queue.targetMilliseconds(), 30);

    EXPECT_EQ(play(queue, kCalmBlocks - 1), 0);
    EXPECT_FALSE(queue.grow()) << "a gap long after the last one";
    EXPECT_EQ(play(queue, 1), 0) << "a gap starts the calm time again";
    EXPECT_EQ(play(queue, kCalmBlocks - 1), 1);
    EXPECT_FALSE(queue.grow()) << "right after a shrink, the last gap is long past";
    EXPECT_EQ(queue.targetMilliseconds(), 25);
    EXPECT_EQ(play(queue, kCalmBlocks), 1);
    EXPECT_EQ(play(queue, 2 * kCalmBlocks), 1);
    EXPECT_EQ(queue.targetMilliseconds(), 15);
}

TEST(PlaybackQueueTest, PipeWiresServerKeepsTheShortestInRequestsOfHalfABlock) {
    PlaybackQueue pulse(false), pipewire(true);
    for (const PlaybackQueue* queue : {&pulse, &pipewire}) {
        EXPECT_EQ(queue->requestBytes(), 960u);  // 5 ms of two-channel sound
        EXPECT_EQ(queue->targetBytes(), 15u * 192);
    }
    pipewire.grow();
    EXPECT_FALSE(gapAfter(pipewire, kSettleBlocks)) << "its server would make it shorter";
    EXPECT_EQ(pipewire.targetBytes(), 15u * 192);
    EXPECT_EQ(play(pipewire, 2 * kCalmBlocks), 0);
}

// A sink with a long latency of its own grants more than the longest
// queue asked for: asking for more gains nothing there.
TEST(PlaybackQueueTest, ASinkThatGrantsMoreThanTheLongestKeepsItsQueue) {
    PlaybackQueue queue(false);
    EXPECT_TRUE(queue.grant(42 * 192, 1024));
    EXPECT_FALSE(queue.grant(42 * 192, 1024)) << "granted again, no change";
    EXPECT_EQ(queue.grantedMilliseconds(), 42);
    EXPECT_EQ(queue.grantedRequestBytes(), 1024u);
    queue.grow();
    EXPECT_FALSE(gapAfter(queue, kSettleBlocks));
    EXPECT_TRUE(queue.grant(12 * 192, 960));
    EXPECT_TRUE(gapAfter(queue, kSettleBlocks)) << "another sink, whose grant is short";
}

}  // namespace
}  // namespace voicelib
