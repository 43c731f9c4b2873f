// Gain, normalisation, compression and overdrive on 16-bit blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "radiofx/buffer_ops.h"
#include "reference_steps.h"
#include "test_signals.h"

namespace {

// At -6 dB the factor is 0.50119, so 1000 becomes 501.19, truncated to 501. Truncation goes toward
// zero, so -1000 gives -501, not -502. At +6 dB, ±30000 clamps to 32767 and -32768. At -40 dB, 99
// becomes 0.99, which truncates to 0.
TEST(ApplyGainDb, TruncatesAndClamps) {
    struct Case {
        float db;
        int16_t in, out;
    };
    const Case cases[] = {
        {-6, 1000, 501},    {-6, -1000, -501}, {6, 30000, 32767}, {6, -30000, -32768},
        {0, 12345, 12345},  {0, -32768, -32768}, {-2, 10000, 7943}, {-9, 32767, 11626},
        {-15, 20000, 3556}, {-40, 99, 0},
    };
    for (const Case& c : cases) {
        int16_t v = c.in;
        ApplyGainDb(&v, 1, c.db);
        EXPECT_EQ(v, c.out) << c.db << " dB on " << c.in;
    }
}

// Half scale, 16384, maps to 28672 (0.875 of 32768), and a quarter, 8192, maps to 18944 (0.578).
// Both fit 1 − (1 − |x|)³ with the sign kept. Zero and both ends stay where they are.
TEST(CubicCurve, Values) {
    struct Case {
        int16_t in, out;
    };
    const Case cases[] = {{16384, 28672}, {-16384, -28672}, {0, 0},   {32767, 32767},
                          {-32768, -32768}, {8192, 18944}, {-8192, -18944}};
    for (const Case& c : cases)
        EXPECT_EQ(CubicCurve(c.in), c.out) << c.in;
}

// A peak of 1024 has 20·log10(32768/1024) = 30.10 dB of headroom. Two thirds of that is 20.07 dB,
// a factor of 10.08, so the peak becomes 10321. A peak of -32768 reads as 32768 and is left alone.
TEST(Normalize, RaisesByTwoThirdsOfHeadroom) {
    struct Case {
        int16_t peak;
        int32_t expectedPeak;
    };
    // 4096: 18.06 dB of headroom, raised 12.04 dB to 16384. Full scale stays.
    const Case cases[] = {{4096, 16384}, {-4096, 16384}, {32767, 32767}, {-32768, 32768}, {1024, 10321}};
    for (const Case& c : cases) {
        // Every other value in the block is smaller than the peak, so the peak alone sets the
        // gain.
        std::vector<int16_t> block = {0, c.peak, static_cast<int16_t>(c.peak / 2), 7};
        Normalize(block.data(), static_cast<int32_t>(block.size()));
        EXPECT_NEAR(Peak(block, 0, block.size()), c.expectedPeak, 1) << c.peak;
    }
    // A silent block has no peak to measure headroom from, and must come back all zero.
    std::vector<int16_t> silence(480, 0);
    Normalize(silence.data(), 480);
    EXPECT_EQ(Peak(silence, 0, 480), 0);
}

// Rows: a loud and a quiet tone, a tone that starts after 2000 zeros, a 100-sample block, and one
// full-scale negative value. Each must match ReferenceCompress within one step at every sample.
TEST(Compress, MatchesThePlainWindowSum) {
    struct Case {
        const char* name;
        std::vector<int16_t> input;
    };
    std::vector<int16_t> burst = Tone(300, 25000, 4800);
    std::fill(burst.begin(), burst.begin() + 2000, 0);
    const Case cases[] = {{"loud", Tone(440, 30000, 4800)}, {"quiet", Tone(440, 200, 4800)},
                          {"burst", burst}, {"short", Tone(440, 30000, 100)}, {"one", {-32768}}};
    for (const Case& c : cases) {
        std::vector<int16_t> block = c.input, plain = c.input;
        Compress(block.data(), static_cast<int32_t>(block.size()));
        ReferenceCompress(plain);
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_NEAR(block[i], plain[i], 1) << c.name << " at " << i;
    }
}

// A sine with peak p has an RMS of p/√2, so 16384/32768/√2 = 0.3536. Measuring from sample 1000 to
// 4000 leaves out the part where the gain is still settling.
TEST(Compress, SteadyLoudToneSettlesAtTheSlopeGain) {
    // Peak 16384: RMS 0.3536 of full scale; gain 1 - (0.3536 - 0.01) x 0.98 = 0.6635.
    const std::vector<int16_t> in = Tone(500, 16384, 4800);
    std::vector<int16_t> out = in;
    Compress(out.data(), 4800);
    EXPECT_NEAR(Rms(out, 1000, 4000) / Rms(in, 1000, 4000), 0.6635, 0.01);
    // Below the threshold (RMS under 1 % of full scale) nothing changes.
    const std::vector<int16_t> quiet = Tone(500, 400, 4800);
    std::vector<int16_t> same = quiet;
    Compress(same.data(), 4800);
    EXPECT_EQ(same, quiet);
}

// The level passed in is att + 10 × fuzz. With fuzz 3, levels 30, 21, 20, 12, 11 and below give 3,
// 2, 2, 2 and 1 applications. Whole multiples of ten give fuzz applications, but never fewer than
// one.
TEST(Overdrive, CurveCountsForFuzz3) {
    struct Case {
        int32_t att;
        int count;
    };
    const Case cases[] = {{0, 3}, {-9, 2}, {-10, 2}, {-18, 2}, {-19, 1}, {-25, 1}, {-40, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(OverdriveCount(c.att + 10 * 3), c.count) << c.att;
    for (int fuzz = 0; fuzz <= 15; ++fuzz)
        EXPECT_EQ(OverdriveCount(10 * fuzz), std::max(1, fuzz)) << fuzz;
}

// The expected block is built step by step: the curve, then for each further application -9 dB and
// the curve again. The result must match exactly, not within a step.
TEST(Overdrive, CurveThenMinus9AndCurve) {
    const std::vector<int16_t> in = Tone(1000, 20000, 480);
    for (int applications = 1; applications <= 3; ++applications) {
        std::vector<int16_t> expected = in;
        for (int a = 0; a < applications; ++a) {
            if (a > 0)
                ApplyGainDb(expected.data(), 480, -9);
            for (int16_t& v : expected)
                v = CubicCurve(v);
        }
        std::vector<int16_t> out = in;
        Overdrive(10 * applications, out.data(), 480);
        EXPECT_EQ(out, expected) << applications;
    }
}

// Every 16-bit value, up to fuzz 15's count of applications, against the
// steps taken one by one over the whole block.
TEST(Overdrive, EveryValueMatchesTheStepsOneByOne) {
    // Holds every value from -32768 to 32767 in order. `expected` gains one more application on
    // each pass, so pass n checks n applications against Overdrive(10 × n).
    std::vector<int16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int16_t>(static_cast<int32_t>(i) - 32768);
    const int32_t count = static_cast<int32_t>(all.size());
    std::vector<int16_t> expected = all;
    for (int applications = 1; applications <= 15; ++applications) {
        if (applications > 1)
            ApplyGainDb(expected.data(), count, -9);
        for (int16_t& v : expected)
            v = CubicCurve(v);
        std::vector<int16_t> out = all;
        Overdrive(10 * applications, out.data(), count);
        EXPECT_EQ(out, expected) << applications;
    }
}

}  // namespace
