// The reception model's link budget and path loss.
#include <gtest/gtest.h>

#include "radiofx/reception_model.h"

namespace {

// 1852 m divided by 0.3048 m per foot gives 6076.12 feet per nautical mile.
constexpr float FEET_PER_NM = 6076.12f;

TEST(ReceptionModel, BandFigures) {
    struct Case {
        ReceptionModel model;
        float sensitivity, frequencyTerm, maxLoss, fadeStartLoss;
    };
    // Both bands keep maxLoss equal to transmit power minus sensitivity, and fadeStartLoss 30 dB
    // below it. For VHF that is 40 - (-84) = 124 and 94; for UHF, 128 and 98.
    const Case cases[] = {{VhfModel(), -84, 41.656f, 124, 94}, {UhfModel(), -88, 49.771f, 128, 98}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.model.sensitivity, c.sensitivity);
        EXPECT_NEAR(c.model.frequencyTerm, c.frequencyTerm, 0.001);
        EXPECT_NEAR(c.model.transmitPower, 40.0, 1e-5);
        EXPECT_NEAR(c.model.maxLoss, c.maxLoss, 1e-4);
        EXPECT_NEAR(c.model.fadeStartLoss, c.fadeStartLoss, 1e-4);
    }
}

TEST(ReceptionModel, PathLossTable) {
    struct Case {
        bool vhf;
        float nm, height1, height2;
        int32_t att;
    };
    // VHF at 1000 ft falls from -30 at 60 nm to -40 at 80 nm. At 100 nm UHF still gives -18 when
    // the heights sum to 35000 ft, but -40 at 200 nm.
    const Case cases[] = {
        {true, 10, 1000, 1000, 0},      {true, 20, 1000, 1000, -11},    {true, 40, 1000, 1000, -23},
        {true, 60, 1000, 1000, -30},    {true, 80, 1000, 1000, -40},    {false, 20, 1000, 1000, -15},
        {false, 40, 1000, 1000, -27},   {false, 100, 20000, 15000, -18}, {false, 200, 30000, 1000, -40},
    };
    const ReceptionModel vhf = VhfModel(), uhf = UhfModel();
    for (const Case& c : cases) {
        const ReceptionModel& model = c.vhf ? vhf : uhf;
        // pathLoss takes range in feet, then the two heights.
        EXPECT_EQ(model.pathLoss(c.nm * FEET_PER_NM, c.height1, c.height2), c.att)
            << (c.vhf ? "VHF " : "UHF ") << c.nm << " nm";
    }
}

TEST(ReceptionModel, RangeZeroAndHeightClamps) {
    const ReceptionModel uhf = UhfModel();
    // Zero range loses nothing, whatever the heights.
    EXPECT_EQ(uhf.pathLoss(0, 1000, 1000), 0);
    EXPECT_EQ(uhf.pathLoss(0, 0, 0), 0);
    // 100 nm at 35000 ft total is -18; more height counts as 35000.
    const float range = 100 * FEET_PER_NM;
    EXPECT_EQ(uhf.pathLoss(range, 30000, 30000), uhf.pathLoss(range, 20000, 15000));
    EXPECT_EQ(uhf.pathLoss(range, 40000, 0), -18);
    // At 0.5 nm, 1 ft in all loses 114.7 dB (-17); heights summing to less
    // than 1 ft count as 1 ft (unclamped, 0 ft would lose everything).
    const float near = 0.5f * FEET_PER_NM;
    EXPECT_EQ(uhf.pathLoss(near, 1, 0), -17);
    EXPECT_EQ(uhf.pathLoss(near, 0.25f, 0.25f), -17);
    EXPECT_EQ(uhf.pathLoss(near, 0, 0), -17);
    EXPECT_EQ(uhf.pathLoss(near, -500, 100), -17);
}

TEST(ReceptionModel, StepFromMinus30ToMinus40AtMaxLoss) {
    const ReceptionModel vhf = VhfModel();
    int32_t previous = 0;
    // The 0.01 nm steps from 1 to 100 nm check that attenuation never rises and stays between 0
    // and -30 until it drops straight to -40.
    for (float nm = 1; nm < 100; nm += 0.01f) {
        const int32_t att = vhf.pathLoss(nm * FEET_PER_NM, 1000, 1000);
        EXPECT_LE(att, previous) << nm;
        if (att != -40)
            EXPECT_GE(att, -30) << nm;
        else
            EXPECT_EQ(previous == -40 || previous == -30, true) << nm;
        previous = att;
    }
    // By 100 nm the link is out of reach.
    EXPECT_EQ(previous, -40);
}

}  // namespace
