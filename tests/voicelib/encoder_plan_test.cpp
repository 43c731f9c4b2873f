/*
 * Checks planEncoder against a table of server bandwidth limits. Each case pins the frames per
 * packet and keeps the bitrate between 6000 and 40000. Where it applies, Opus data plus per-packet
 * overhead must stay within the limit.
 */
#include "encoder_plan.h"

#include <gtest/gtest.h>

using namespace voicelib;

TEST(EncoderPlan, FitsTheServerLimit) {
    const struct {
        uint32_t limit;
        int frames;
    } cases[] = {{0, 1}, {72000, 1}, {558000, 1}, {48000, 2}, {40000, 4}, {32000, 6}, {8000, 6}};
    for (const auto& c : cases) {
        const EncoderPlan plan = planEncoder(c.limit);
        EXPECT_EQ(plan.framesPerPacket, c.frames) << c.limit;
        EXPECT_LE(plan.bitrate, 40000) << c.limit;
        EXPECT_GE(plan.bitrate, 6000) << c.limit;
        if (c.limit == 0 || plan.framesPerPacket == 6) continue;
        // Opus data and the ~46 bytes counted per packet stay within the limit.
        const double perSecond = plan.bitrate + 46.0 * 8 * (100.0 / plan.framesPerPacket);
        EXPECT_LE(perSecond, c.limit) << c.limit;
        EXPECT_GE(plan.bitrate, 24000) << c.limit;
    }
}

TEST(EncoderPlan, TheDefaultServerLimitGetsShortPacketsWithRoomToSpare) {
    const EncoderPlan plan = planEncoder(72000);
    EXPECT_EQ(plan.framesPerPacket, 1);
    EXPECT_LT(plan.bitrate, 40000);
}
