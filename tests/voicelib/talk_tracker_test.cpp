#include "talk_tracker.h"

#include <gtest/gtest.h>

#include <string>

using namespace voicelib;

namespace {

struct Recorder {
    std::string changes;
    void operator()(const TalkTracker::Change& c) {
        changes += std::to_string(c.client) + (c.status ? "+" : "-") + (c.whisper ? "w" : "") + " ";
    }
};

const TalkTracker::Clock::time_point t0{};
constexpr std::chrono::milliseconds ms{1};

}  // namespace

TEST(TalkTracker, FirstPacketStartsAndTerminatorEnds) {
    TalkTracker tracker;
    Recorder r;
    tracker.packet(7, false, false, t0, r);
    tracker.packet(7, false, false, t0 + 10 * ms, r);
    tracker.packet(7, true, false, t0 + 20 * ms, r);
    EXPECT_EQ(r.changes, "7+ 7- ");
    TalkTracker::Clock::time_point when;
    EXPECT_FALSE(tracker.nextExpiry(when));
}

TEST(TalkTracker, SilenceEndsATalkAfterTheGap) {
    TalkTracker tracker;
    Recorder r;
    tracker.packet(3, false, true, t0, r);
    tracker.packet(4, false, false, t0 + 100 * ms, r);
    TalkTracker::Clock::time_point when;
    ASSERT_TRUE(tracker.nextExpiry(when));
    EXPECT_EQ(when, t0 + TalkTracker::kGap);
    tracker.expire(t0 + TalkTracker::kGap - ms, r);
    EXPECT_EQ(r.changes, "3+w 4+ ");
    tracker.expire(t0 + TalkTracker::kGap, r);
    EXPECT_EQ(r.changes, "3+w 4+ 3-w ");
    tracker.endAll(r);
    EXPECT_EQ(r.changes, "3+w 4+ 3-w 4- ");
}

TEST(TalkTracker, ALoneTerminatorIsAWholeTalk) {
    TalkTracker tracker;
    Recorder r;
    tracker.packet(9, true, false, t0, r);
    EXPECT_EQ(r.changes, "9+ 9- ");
}
