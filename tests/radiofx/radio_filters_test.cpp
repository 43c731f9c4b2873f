// The radio filters: magnitude responses of the designs, and processing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "radiofx/radio_filters.h"
#include "test_signals.h"

namespace {

struct MagnitudeRow {
    double hz, bandPassDb, notchDb, bothDb;
};

// Minus infinity in the table: the notch's zero on the unit circle.
constexpr double ZERO = -1000.0;

const MagnitudeRow MAGNITUDES[] = {
    {100, -59.21, -0.06, -59.27}, {300, -6.33, -0.59, -6.92},  {400, -0.14, -1.13, -1.27},
    {500, -0.0001, -1.96, -1.96}, {1000, 0.0, -22.47, -22.47}, {1047, 0.0, ZERO, ZERO},
    {1500, 0.0, -5.72, -5.72},    {2020, -0.0001, -2.40, -2.40}, {3000, -2.29, -0.89, -3.18},
    {4000, -15.96, -0.46, -16.42}, {8000, -52.83, -0.09, -52.92},
};

void ExpectDb(double actual, double expected, double hz, const char* what) {
    if (expected == ZERO)
        EXPECT_LT(actual, -120.0) << what << " at " << hz;
    else
        EXPECT_NEAR(actual, expected, 0.01) << what << " at " << hz;
}

TEST(RadioFilters, MagnitudeTable) {
    const RadioFilterDesign design = DesignRadioFilters();
    EXPECT_EQ(design.bandPass.sectionCount, 5);
    EXPECT_EQ(design.notch.sectionCount, 1);
    for (const MagnitudeRow& row : MAGNITUDES) {
        const double bandPass = MagnitudeDb(design.bandPass, row.hz);
        const double notch = MagnitudeDb(design.notch, row.hz);
        ExpectDb(bandPass, row.bandPassDb, row.hz, "band-pass");
        ExpectDb(notch, row.notchDb, row.hz, "notch");
        ExpectDb(bandPass + notch, row.bothDb, row.hz, "both");
    }
}

TEST(RadioFilters, UnityGainAtBandCentreAndEnds) {
    const RadioFilterDesign design = DesignRadioFilters();
    EXPECT_NEAR(MagnitudeDb(design.bandPass, 1006.65), 0.0, 1e-4);
    EXPECT_LT(MagnitudeDb(design.bandPass, 0.001), -200.0);
    EXPECT_NEAR(MagnitudeDb(design.notch, 0.0), 0.0, 1e-9);
    EXPECT_NEAR(MagnitudeDb(design.notch, 24000.0), 0.0, 1e-9);
}

TEST(RadioFilters, DesignIsRepeatable) {
    const RadioFilterDesign a = DesignRadioFilters(), b = DesignRadioFilters();
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(a.bandPass.section[s].b0, b.bandPass.section[s].b0);
        EXPECT_EQ(a.bandPass.section[s].a1, b.bandPass.section[s].a1);
        EXPECT_EQ(a.bandPass.section[s].a2, b.bandPass.section[s].a2);
    }
}

// Runs `input` through band-pass and band-stop in blocks of 480, as the chain does.
std::vector<int16_t> Filter(const RadioFilterDesign& design, RadioFilterState& state, std::vector<int16_t> input) {
    for (size_t at = 0; at < input.size(); at += 480) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(480, input.size() - at));
        RunCascade(design.bandPass, state.bandPass, input.data() + at, n);
        RunCascade(design.notch, state.notch, input.data() + at, n);
    }
    return input;
}

// Steady tones measured after the transient: their level matches the
// magnitude table within 0.05 dB (16-bit truncation adds ~0.5 LSB of error).
TEST(RadioFilters, TonesPassAtTheirTableLevel) {
    const RadioFilterDesign design = DesignRadioFilters();
    for (const MagnitudeRow& row : MAGNITUDES) {
        if (row.bothDb < -25.0)
            continue;
        RadioFilterState state;
        const std::vector<int16_t> in = Tone(row.hz, 20000, 48000);
        const std::vector<int16_t> out = Filter(design, state, in);
        const double db = 20 * std::log10(Rms(out, 24000, 48000) / Rms(in, 24000, 48000));
        EXPECT_NEAR(db, row.bothDb, 0.05) << row.hz;
    }
}

// The filters as run (not only their coefficients) give the table's levels:
// each alone, a steady tone measured by a single-bin transform over one
// second after the transient.
TEST(RadioFilters, RunFiltersMatchTheTableWithinAHundredthOfADecibel) {
    const RadioFilterDesign design = DesignRadioFilters();
    for (const MagnitudeRow& row : MAGNITUDES) {
        const std::vector<int16_t> in = Tone(row.hz, 30000, 96000);
        const double inAmplitude = ToneAmplitude(in, row.hz, 48000, 96000);
        struct Filter {
            const char* name;
            const BiquadCascade& cascade;
            double db;
        };
        for (const Filter& f : {Filter{"band-pass", design.bandPass, row.bandPassDb}, Filter{"notch", design.notch, row.notchDb}}) {
            if (f.db < -25.0)
                continue;  // a few hundred 16-bit steps: truncation alone moves it by more
            CascadeState state;
            std::vector<int16_t> out = in;
            for (size_t at = 0; at < out.size(); at += 480)
                RunCascade(f.cascade, state, out.data() + at, 480);
            const double db = 20 * std::log10(ToneAmplitude(out, row.hz, 48000, 96000) / inAmplitude);
            EXPECT_NEAR(db, f.db, 0.01) << f.name << " at " << row.hz;
        }
    }
}

TEST(RadioFilters, NotchToneAndConstantDieAway) {
    const RadioFilterDesign design = DesignRadioFilters();
    struct Case {
        const char* name;
        std::vector<int16_t> input;
    };
    const Case cases[] = {{"1047 Hz", Tone(1047, 20000, 48000)},
                          {"constant", std::vector<int16_t>(48000, 20000)},
                          {"silence", std::vector<int16_t>(48000, 0)}};
    for (const Case& c : cases) {
        RadioFilterState state;
        const std::vector<int16_t> out = Filter(design, state, c.input);
        // Half a second on, at most truncation's last step remains.
        EXPECT_LE(Peak(out, 24000, 48000), 1) << c.name;
    }
    RadioFilterState state;
    const std::vector<int16_t> silence = Filter(design, state, std::vector<int16_t>(4800, 0));
    EXPECT_EQ(Peak(silence, 0, silence.size()), 0);
}

TEST(RadioFilters, RadiosKeepSeparateState) {
    const RadioFilterDesign design = DesignRadioFilters();
    const std::vector<int16_t> voiceA = Tone(700, 15000, 9600);
    const std::vector<int16_t> voiceB = Tone(1800, 9000, 9600);
    RadioFilterState alone;
    const std::vector<int16_t> expectedA = Filter(design, alone, voiceA);
    // Blocks of two radios interleaved: radio A's output is as if alone.
    RadioFilterState a, b;
    std::vector<int16_t> outA = voiceA, outB = voiceB;
    for (size_t at = 0; at < outA.size(); at += 480) {
        RunCascade(design.bandPass, a.bandPass, outA.data() + at, 480);
        RunCascade(design.bandPass, b.bandPass, outB.data() + at, 480);
        RunCascade(design.notch, a.notch, outA.data() + at, 480);
        RunCascade(design.notch, b.notch, outB.data() + at, 480);
    }
    EXPECT_EQ(outA, expectedA);
}

TEST(RadioFilters, OutputIsClampedTo16Bits) {
    // A full-scale square wave at the band's centre rings above full scale.
    const RadioFilterDesign design = DesignRadioFilters();
    std::vector<int16_t> square(9600);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 24) % 2 ? -32768 : 32767;
    RadioFilterState state;
    std::vector<int16_t> out = square;
    RunCascade(design.bandPass, state.bandPass, out.data(), static_cast<int32_t>(out.size()));
    int clamped = 0;
    for (int16_t v : out)
        clamped += (v == 32767 || v == -32768);
    EXPECT_GT(clamped, 0);
}

}  // namespace
