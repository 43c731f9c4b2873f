// The mixer path: the volume arithmetic, and a search on this machine's ALSA.
#include "log_lines.h"
#include "sidetone/xp_mixer.h"

#include <gtest/gtest.h>

namespace {

TEST(XpMixerTest, VolumeRunsFromTheTopOfTheRangeToTheBottom) {
    struct Case {
        uint32_t min, max;
        int32_t raw;
        uint32_t value;
    };
    const Case cases[] = {
        {0, 65535, 0, 65535}, {0, 65535, 5000, 32767}, {0, 65535, 10000, 0},
        {0, 31, 1304, 26},    {10, 20, 5000, 15},
        {0, 4000000000u, 5000, 2000000000u},  // wider than 32-bit products allow
    };
    for (const Case& c : cases)
        EXPECT_EQ(sidetone::XpVolumeValue(c.min, c.max, c.raw), c.value) << c.min << ".." << c.max << " raw " << c.raw;
}

TEST(XpMixerTest, NoCardOfThatNameLeavesTheMonitorAlone) {
    LogLines log;
    sidetone::XpMixer mixer;
    EXPECT_FALSE(mixer.FindXPMixer("No Such Card \x01"));
    EXPECT_FALSE(mixer.FindXPMicMute(1304));
    EXPECT_FALSE(mixer.Found());
    mixer.XPSetMicMute(false);
    EXPECT_EQ(log.Count("XPSetMicMute"), 0);
    EXPECT_EQ(log.Count("FindXPMicMute"), 0);  // the search ended at the mixer
}

}  // namespace
