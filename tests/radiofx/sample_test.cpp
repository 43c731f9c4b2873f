// Sound tables: generators, playing in a loop, and the two mix operations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "radiofx/noise_generator.h"
#include "radiofx/sample.h"
#include "radiofx/sound_tables.h"
#include "test_signals.h"

namespace {

std::vector<int16_t> Filled(int16_t value, size_t count) {
    return std::vector<int16_t>(count, value);
}

// Voice values from -32768 to 32767 in steps, as one buffer.
std::vector<int16_t> Sweep() {
    std::vector<int16_t> values;
    for (int32_t v = -32768; v <= 32767; v += 251)
        values.push_back(static_cast<int16_t>(v));
    values.push_back(32767);
    return values;
}

TEST(SampleMix, SilentVoiceGivesTableValues) {
    const std::vector<int16_t> tableValues = Sweep();
    auto table = TableOf(tableValues);
    std::vector<int16_t> buffer = Filled(0, tableValues.size());
    table->mix(buffer.data(), static_cast<int32_t>(buffer.size()), 0);
    for (size_t i = 0; i < buffer.size(); ++i)
        EXPECT_NEAR(buffer[i], tableValues[i], 1) << tableValues[i];
}

TEST(SampleMix, ZeroTableGivesVoice) {
    const std::vector<int16_t> voice = Sweep();
    auto table = TableOf(Filled(0, 64));
    std::vector<int16_t> buffer = voice;
    table->mix(buffer.data(), static_cast<int32_t>(buffer.size()), 0);
    for (size_t i = 0; i < buffer.size(); ++i)
        EXPECT_NEAR(buffer[i], voice[i], 1) << voice[i];
}

TEST(SampleMix, ExtremesStayInRange) {
    struct Case {
        int16_t voice, table, expected;
    };
    const Case cases[] = {
        {32767, 32767, 32767}, {-32768, -32768, -32768}, {32767, -32768, 32766}, {-32768, 32767, 32766},
    };
    for (const Case& c : cases) {
        auto table = TableOf({c.table});
        int16_t v = c.voice;
        table->mix(&v, 1, 0);
        EXPECT_NEAR(v, c.expected, 1) << c.voice << " " << c.table;
    }
}

TEST(SampleStatic, StrengthDecidesWhereStaticIsHeard) {
    struct Case {
        int32_t strength;
        int16_t voice;
        bool changed;
    };
    const Case cases[] = {
        {-5, 20000, false},    // above -6: no static at all
        {0, 20000, false},
        {-35, -10000, false},  // below the threshold (A < 0.52)
        {-35, 1000, false},    // A = 0.5153 < 0.52
        {-35, 20000, true},
        {-6, 20000, true},     // T = 0.65 at -6: A = 0.805 passes
        {-6, 8000, false},     // A = 0.622 stays below 0.65
        {-9, 2000, false},     // T = 0.5525 at -9: A = 0.53 stays below
        {-20, 2000, true},
    };
    for (const Case& c : cases) {
        sample_static table(1u);
        std::vector<int16_t> buffer = Filled(c.voice, 4800);
        table.mix(buffer.data(), 4800, c.strength);
        int32_t largest = 0;
        for (int16_t v : buffer)
            largest = std::max(largest, std::abs(v - c.voice));
        if (c.changed)
            EXPECT_GT(largest, 100) << c.strength << " " << c.voice;
        else
            EXPECT_LE(largest, 1) << c.strength << " " << c.voice;
    }
}

TEST(SampleStatic, GrowsAsTheSignalWeakens) {
    double previous = 0;
    for (int32_t strength : {-6, -15, -25, -35}) {
        sample_static table(1u);
        std::vector<int16_t> buffer = Filled(16000, 9600);
        table.mix(buffer.data(), 9600, strength);
        double sum = 0;
        for (int16_t v : buffer)
            sum += (v - 16000.0) * (v - 16000.0);
        const double noise = std::sqrt(sum / 9600);
        EXPECT_GT(noise, previous) << strength;
        previous = noise;
    }
}

TEST(SampleTable, PlaysInALoopFromWhereItStopped) {
    const HumAndHiss tables = BuildHumAndHiss(-5, -4);
    sample& hum = *tables.humSample;
    std::vector<int16_t> buffer = Filled(0, 480);
    hum.copyTo(buffer.data(), 480);
    EXPECT_EQ(hum.position, 120);
    for (size_t i = 0; i < 480; ++i)
        ASSERT_EQ(buffer[i], hum.Data()[i % 120]) << i;
    hum.copyTo(buffer.data(), 7);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(buffer[i], hum.Data()[i]);
    EXPECT_EQ(hum.position, 7);
    // Mixing continues from there too, across the table's end.
    std::vector<int16_t> silence = Filled(0, 480);
    hum.mix(silence.data(), 480, 0);
    for (size_t i = 0; i < 480; ++i)
        ASSERT_NEAR(silence[i], hum.Data()[(i + 7) % 120], 1) << i;
    EXPECT_EQ(hum.position, 7);
}

TEST(HumAndHiss, LevelsFollowTheSettings) {
    struct Case {
        int32_t humDb, hissDb;
        int16_t humPeak;      // value 30; value 90 is its negative
        int32_t hissPeakMax;  // 32765 x 10^((dB - 33) / 20)
    };
    const Case cases[] = {{-5, -4, 412, 463}, {-1, -1, 653, 653}, {-40, -40, 7, 7}};
    for (const Case& c : cases) {
        const HumAndHiss tables = BuildHumAndHiss(c.humDb, c.hissDb);
        const std::vector<int16_t>& hum = tables.humSample->Data();
        ASSERT_EQ(hum.size(), 120u);
        EXPECT_EQ(hum[0], 0);
        EXPECT_EQ(hum[30], c.humPeak);
        EXPECT_EQ(hum[90], -c.humPeak);
        const std::vector<int16_t>& hiss = tables.hissSample->Data();
        ASSERT_EQ(hiss.size(), 96000u);
        const int32_t peak = Peak(hiss, 0, hiss.size());
        EXPECT_LE(peak, c.hissPeakMax);
        EXPECT_GE(peak, c.hissPeakMax * 0.99 - 1);
    }
}

// Pink noise has most of its power at low frequencies: neighbouring values
// differ far less than in white noise. White: the difference of two
// independent values has twice their variance. Pink: of the six terms summed
// (five rows and a fresh value), two change per step, so the difference has
// 4/12 of variance against 6/12 for the value.
TEST(NoiseTables, WhiteAndPinkSpanAndSpectrum) {
    struct Case {
        bool pink;
        double span;          // largest magnitude, as a fraction of level x 32765
        double diffToValue;   // variance of first differences / variance of values
        double tolerance;
    };
    const Case cases[] = {{false, 1.0, 2.0, 0.05}, {true, 0.75, 0.667, 0.05}};
    for (const Case& c : cases) {
        sample table(0.5f);
        table.fillNoise(c.pink, 12345u);
        const std::vector<int16_t>& v = table.Data();
        ASSERT_EQ(v.size(), 96000u);
        double sum = 0, sumSquares = 0, diffSquares = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            sum += v[i];
            sumSquares += static_cast<double>(v[i]) * v[i];
            if (i > 0)
                diffSquares += static_cast<double>(v[i] - v[i - 1]) * (v[i] - v[i - 1]);
        }
        const double mean = sum / v.size();
        const double variance = sumSquares / v.size() - mean * mean;
        EXPECT_NEAR(mean, 0.0, 0.02 * 0.5 * 32765);
        EXPECT_LE(Peak(v, 0, v.size()), c.span * 0.5 * 32765 + 1);
        EXPECT_GE(Peak(v, 0, v.size()), c.span * 0.5 * 32765 * 0.6);
        EXPECT_NEAR(diffSquares / v.size() / variance, c.diffToValue, c.tolerance) << c.pink;
    }
}

TEST(NoiseGenerator, WhiteValuesLieInHalfOpenRange) {
    NoiseGenerator noise(0u);
    float low = 1, high = -1;
    for (int i = 0; i < 1000000; ++i) {
        const float w = noise.White();
        low = std::min(low, w);
        high = std::max(high, w);
    }
    EXPECT_GE(low, -0.5f);
    EXPECT_LT(low, -0.4999f);
    EXPECT_LT(high, 0.5f);
    EXPECT_GT(high, 0.4999f);
}

TEST(SoundTables, StartTablesWithMissingFilesAreEmpty) {
    SoundTables tables;
    // Missing files are no refusal: nothing to report.
    EXPECT_EQ(tables.MakeStartTables("/nonexistent/a.wav", "/nonexistent/b.wav"), std::vector<std::string>{});
    EXPECT_EQ(tables.blockingSound->length, 0);
    EXPECT_EQ(tables.hopNoise->length, 0);
    EXPECT_EQ(tables.dropoutNoise->length, 96000);
    EXPECT_EQ(tables.staticNoise->length, 96000);
    EXPECT_NEAR(tables.staticNoise->level, 0.7f, 1e-6);
    EXPECT_EQ(tables.humSample, nullptr);
    tables.SetHumAndHiss(BuildHumAndHiss(-5, -4));
    EXPECT_EQ(tables.humSample->length, 120);
    EXPECT_EQ(tables.hissSample->length, 96000);
}

}  // namespace
