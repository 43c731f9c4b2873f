// The radio check's takes: what it keeps of each talker, in what order it
// plays them back, and the bounds on both.
#include <gtest/gtest.h>

#include <vector>

#include "takes.h"

namespace {

using Clock = Takes::Clock;
using std::chrono::milliseconds;

// Sends the talker's voice in blocks of 480 equal values until at least `samples` have gone out,
// so the count is rounded up to whole blocks: 4800 gives exactly ten blocks, and a count that is
// not a multiple of 480 sends a little more.
void Speak(Takes& takes, VoiceClientId client, std::size_t samples, int16_t value) {
    const std::vector<int16_t> block(480, value);
    for (std::size_t done = 0; done < samples; done += block.size()) {
        takes.Append(client, block.data(), static_cast<int>(block.size()));
    }
}

// Alpha begins first but ends 10 ms after Bravo, so Bravo is played first: playback order follows
// End's time, not Begin's. Client 8 never called Begin, so its 4800 samples must not turn up in
// either take.
TEST(TakesTest, EachTalkerIsKeptApartAndPlayedInTheOrderTheirTransmissionsEnded) {
    Takes takes;
    const Clock::time_point now = Clock::now();
    ASSERT_TRUE(takes.Begin(7, "Alpha"));
    ASSERT_TRUE(takes.Begin(9, "Bravo"));
    Speak(takes, 7, 4800, 100);
    Speak(takes, 9, 9600, 200);
    Speak(takes, 8, 4800, 300);  // nobody recorded: not kept anywhere
    takes.End(9, now);
    takes.End(7, now + milliseconds(10));

    Takes::Take take;
    // TakeOldest fills `take` and returns the slot it came from, or a negative value when nothing
    // waits; the slot stays taken until it is handed back with Release.
    const int first = takes.TakeOldest(take);
    ASSERT_GE(first, 0);
    EXPECT_EQ(take.talker, "Bravo");
    ASSERT_EQ(take.length, 9600u);
    EXPECT_EQ(take.samples[0], 200);
    EXPECT_EQ(take.samples[9599], 200);
    const int second = takes.TakeOldest(take);
    ASSERT_GE(second, 0);
    EXPECT_EQ(take.talker, "Alpha");
    EXPECT_EQ(take.length, 4800u);
    EXPECT_EQ(take.samples[4799], 100);
    EXPECT_LT(takes.TakeOldest(take), 0) << "each take is played once";
    // Each slot returned by TakeOldest must be released, or it is not free for a later Begin.
    takes.Release(first);
    takes.Release(second);
}

// Sends 48000 samples more than kMaxSamples, and the take keeps exactly kMaxSamples. Bravo's Begin
// and End with no Append between them leave no take, so after Alpha nothing waits.
TEST(TakesTest, ATakeIsCutAtThirtySecondsAndATalkerNeverHeardIsNotPlayed) {
    Takes takes;
    ASSERT_TRUE(takes.Begin(7, "Alpha"));
    Speak(takes, 7, Takes::kMaxSamples + 48000, 100);
    takes.End(7, Clock::now());
    ASSERT_TRUE(takes.Begin(9, "Bravo"));
    takes.End(9, Clock::now());  // a start and a stop, no voice between

    Takes::Take take;
    const int slot = takes.TakeOldest(take);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(take.talker, "Alpha");
    EXPECT_EQ(take.length, Takes::kMaxSamples);
    EXPECT_LT(takes.TakeOldest(take), 0);
}

// Fills all kSlots slots with a short ended take, so one more Begin is refused. Once one take is
// out for playback, DropAll empties only the waiting slots: kSlots - 1 fresh Begins succeed, and
// the next one fails until the played slot is released.
TEST(TakesTest, SlotsAreBoundedAndDroppingKeepsOnlyTheTakeBeingPlayed) {
    Takes takes;
    for (VoiceClientId client = 1; client <= Takes::kSlots; ++client) {
        ASSERT_TRUE(takes.Begin(client, "talker"));
        Speak(takes, client, 480, 1);
        takes.End(client, Clock::now());
    }
    EXPECT_FALSE(takes.Begin(50, "one too many"));

    Takes::Take playing;
    const int slot = takes.TakeOldest(playing);
    ASSERT_GE(slot, 0);
    takes.DropAll();
    Takes::Take other;
    EXPECT_LT(takes.TakeOldest(other), 0) << "waiting takes are dropped";
    // Exactly the kSlots - 1 slots that DropAll emptied; the loop stops short of the one still
    // held by `playing`.
    for (VoiceClientId client = 1; client < Takes::kSlots; ++client) {
        EXPECT_TRUE(takes.Begin(client, "again")) << "dropped slots are free again";
    }
    EXPECT_FALSE(takes.Begin(50, "the played slot is still in use"));
    takes.Release(slot);
    EXPECT_TRUE(takes.Begin(50, "free once released"));
}

}  // namespace
