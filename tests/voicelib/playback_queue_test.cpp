#include "playback_queue.h"

#include <gtest/gtest.h>

namespace voicelib {
namespace {

constexpr int kCalmBlocks = 5 * 6000;  // five minutes
constexpr int kSettleBlocks = 10;

// Plays `blocks` blocks without a gap; how many times the queue shrank.
int play(PlaybackQueue& queue, int blocks) {
    int shrank = 0;
    for (int i = 0; i < blocks; ++i) shrank += queue.played();
    return shrank;
}

TEST(PlaybackQueueTest, GrowsAtEachGapAndShrinksAStepAfterEachFiveMinutesWithout) {
    PlaybackQueue queue(false);
    EXPECT_EQ(queue.targetMilliseconds(), 15);
    EXPECT_EQ(play(queue, 2 * kCalmBlocks), 0) << "never below the shortest";

    EXPECT_TRUE(queue.grow());
    EXPECT_FALSE(queue.grow()) << "running dry again as the server refills it is the same gap";
    play(queue, kSettleBlocks - 1);
    EXPECT_FALSE(queue.grow());
    play(queue, 1);
    EXPECT_TRUE(queue.grow());
    play(queue, kSettleBlocks);
    EXPECT_TRUE(queue.grow());
    play(queue, kSettleBlocks);
    EXPECT_FALSE(queue.grow()) << "never above the longest";
    EXPECT_EQ(queue.targetMilliseconds(), 30);

    EXPECT_EQ(play(queue, kCalmBlocks - 1), 0);
    EXPECT_FALSE(queue.grow());
    EXPECT_EQ(play(queue, 1), 0) << "a gap starts the calm time again";
    EXPECT_EQ(play(queue, kCalmBlocks - 1), 1);
    EXPECT_EQ(queue.targetMilliseconds(), 25);
    EXPECT_EQ(play(queue, 2 * kCalmBlocks), 2);
    EXPECT_EQ(queue.targetMilliseconds(), 15);
}

TEST(PlaybackQueueTest, PipeWiresServerKeepsTheShortestInRequestsOfHalfABlock) {
    PlaybackQueue pulse(false), pipewire(true);
    for (const PlaybackQueue* queue : {&pulse, &pipewire}) {
        EXPECT_EQ(queue->requestBytes(), 960u);  // 5 ms of two-channel sound
        EXPECT_EQ(queue->targetBytes(), 15u * 192);
    }
    EXPECT_FALSE(pipewire.grow()) << "its server would make it shorter";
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
    EXPECT_FALSE(queue.grow());
    EXPECT_TRUE(queue.grant(12 * 192, 960));
    EXPECT_TRUE(queue.grow()) << "another sink, whose grant is short";
}

}  // namespace
}  // namespace voicelib
