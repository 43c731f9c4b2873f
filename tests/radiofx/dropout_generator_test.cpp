// Drop-outs of weak signals, block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "radiofx/dropout_generator.h"

namespace {

// `drops` counts dropped blocks; `longestRun` is the longest stretch of drops in a row.
struct Runs {
    int drops = 0;
    int longestRun = 0;
};

// Steps a fresh generator `blocks` times at one strength.
Runs Measure(int32_t strength, int blocks, uint32_t seed) {
    DropoutGenerator generator(seed);
    Runs runs;
    int run = 0;
    for (int i = 0; i < blocks; ++i) {
        if (generator.Step(strength)) {
            ++runs.drops;
            ++run;
        } else {
            runs.longestRun = std::max(runs.longestRun, run);
            run = 0;
        }
    }
    // Counts a run of drops that is still open when the loop ends.
    runs.longestRun = std::max(runs.longestRun, run);
    return runs;
}

// Strengths from 0 down to -16 never drop. From -17 on, the longest run must reach exactly
// dropRange - 1, from 1 at -17 to 14 at -30, and the dropped share grows as the signal weakens.
// Each strength runs 100000 blocks under three seeds.
TEST(DropoutGenerator, StrengthDecidesRuns) {
    struct Case {
        int32_t strength;
        int maxRun;         // dropRange - 1
        double minFraction; // of blocks dropped
        double maxFraction;
    };
    const Case cases[] = {
        {0, 0, 0.0, 0.0},   {-5, 0, 0.0, 0.0},   {-16, 0, 0.0, 0.0},  // q < 2: never
        {-17, 1, 0.05, 0.2}, {-20, 2, 0.05, 0.3}, {-25, 6, 0.2, 0.6}, {-30, 14, 0.5, 0.9},
    };
    for (const Case& c : cases) {
        for (uint32_t seed : {1u, 77u, 123456u}) {
            const Runs runs = Measure(c.strength, 100000, seed);
            const double fraction = runs.drops / 100000.0;
            EXPECT_LE(runs.longestRun, c.maxRun) << c.strength;
            if (c.maxRun > 0) {
                EXPECT_EQ(runs.longestRun, c.maxRun) << c.strength;
            }
            EXPECT_GE(fraction, c.minFraction) << c.strength;
            EXPECT_LE(fraction, c.maxFraction) << c.strength;
        }
    }
}

// After weak steps, a step at full strength resets the state: lastStrength is 0, gapCountdown and
// dropLength are -1, and no block drops over 1000 steps.
TEST(DropoutGenerator, FullStrengthResetsAndNeverDrops) {
    DropoutGenerator generator(5u);
    for (int i = 0; i < 50; ++i)
        generator.Step(-30);
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(generator.Step(0));
    EXPECT_EQ(generator.lastStrength, 0);
    EXPECT_EQ(generator.gapCountdown, -1);
    EXPECT_EQ(generator.dropLength, -1);
}

// A fresh generator starts with gapCountdown 0, dropLength 4, gapRange 2 and dropRange 15. Each
// Step sets both ranges from its strength: from -17 to -30, dropRange climbs from 2 to 15 and
// gapRange falls from 15 to 2, and -17 and -19 share the same pair.
TEST(DropoutGenerator, StartValuesAndRangesPerStrength) {
    DropoutGenerator generator(9u);
    EXPECT_EQ(generator.gapCountdown, 0);
    EXPECT_EQ(generator.dropLength, 4);
    EXPECT_EQ(generator.gapRange, 2);
    EXPECT_EQ(generator.dropRange, 15);
    EXPECT_EQ(generator.lastStrength, 0);
    struct Case {
        int32_t strength;
        int32_t dropRange, gapRange;
    };
    const Case cases[] = {{-17, 2, 15}, {-19, 2, 15}, {-20, 3, 14}, {-25, 7, 10}, {-30, 15, 2}};
    for (const Case& c : cases) {
        generator.Step(c.strength);
        EXPECT_EQ(generator.dropRange, c.dropRange) << c.strength;
        EXPECT_EQ(generator.gapRange, c.gapRange) << c.strength;
        EXPECT_EQ(generator.lastStrength, c.strength);
    }
}

}  // namespace
