// The chain's steps as the client runs them (vectorised, regrouped, in
// single precision or from tables) against the same steps written plainly
// (reference_steps.h): every 16-bit output within one step, over a table of
// signals, settings and block lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "radiofx/buffer_ops.h"
#include "radiofx/radio_filters.h"
#include "radiofx/sample.h"
#include "reference_steps.h"
#include "test_signals.h"

namespace {

// A named input; the name goes into each failure message.
struct Signal {
    std::string name;
    std::vector<int16_t> values;
};

// A linear congruential step per value. The top 16 bits of the state are reduced modulo 2·peak + 1
// and shifted down by peak, so peak 40 gives -40 to 40, and peak 32767 gives -32767 to 32767.
std::vector<int16_t> Noise(int32_t count, int32_t peak, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int16_t& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % (2 * peak + 1) - peak);
    }
    return out;
}

// Partials of a voice with a syllable rhythm, loud enough to reach the clamps.
std::vector<int16_t> Voice(int32_t count, double peak) {
    // The partials' amplitudes add up to 1 + 0.8 + 0.6 + 0.4 = 2.8, so dividing by 2.8 keeps the
    // result within `peak`. A 3 Hz envelope swings from 0 to 1. A peak of 40000 goes past 16 bits
    // and is clamped.
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const double t = i / 48000.0;
        const double partials = std::sin(2 * M_PI * 210 * t) + 0.8 * std::sin(2 * M_PI * 630 * t) +
                                0.6 * std::sin(2 * M_PI * 1470 * t) + 0.4 * std::sin(2 * M_PI * 3150 * t);
        out[i] = static_cast<int16_t>(
            std::max(-32768.0, std::min(32767.0, peak / 2.8 * partials * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)))));
    }
    return out;
}

// Every 16-bit value once, in an order that jumps about.
std::vector<int16_t> AllValues() {
    // 40503 is odd, so multiplying by it modulo 65536 visits each index once: every 16-bit value
    // appears exactly once.
    std::vector<int16_t> out(65536);
    for (int32_t i = 0; i < 65536; ++i)
        out[i] = static_cast<int16_t>((i * 40503) & 0xFFFF);
    return out;
}

const std::vector<Signal>& Signals() {
    // Built once, on first use, and shared by all the tests below.
    static const std::vector<Signal> signals = [] {
        // `square` flips between the two ends every 24 samples. `clicks` puts a full-scale value
        // every 701 samples, its sign set by the index's parity. `bursts` is a loud voice with
        // samples 2000 to 4999 silenced.
        std::vector<int16_t> square(9600), clicks(9600, 0), bursts = Voice(9600, 30000);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 24) % 2 ? -32768 : 32767;
        for (size_t i = 0; i < clicks.size(); i += 701)
            clicks[i] = i % 2 ? 32767 : -32768;
        std::fill(bursts.begin() + 2000, bursts.begin() + 5000, 0);
        return std::vector<Signal>{
            {"quiet voice", Voice(9600, 600)},
            {"voice", Voice(9600, 12000)},
            {"loud voice", Voice(9600, 40000)},
            {"voice with pauses", bursts},
            {"1006 Hz", Tone(1006.65, 30000, 9600)},
            {"300 Hz", Tone(300, 32000, 9600)},
            {"4000 Hz", Tone(4000, 20000, 9600)},
            {"white noise", Noise(9600, 32767, 7)},
            {"quiet noise", Noise(9600, 40, 8)},
            {"full-scale square", square},
            {"clicks", clicks},
            {"silence", std::vector<int16_t>(9600, 0)},
            {"constant", std::vector<int16_t>(9600, -20000)},
            {"every value", AllValues()},
        };
    }();
    return signals;
}

// Block lengths the library may hand over: 10 ms, 20 ms, odd ones, a single value.
const int32_t BLOCK_LENGTHS[] = {480, 960, 37, 1};

// Largest difference of two equally long outputs; 0 for equal ones.
int32_t MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Unequal lengths are reported. The loop stops at the shorter vector, so neither is read past
    // its end.
    EXPECT_EQ(a.size(), b.size());
    int32_t most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// Runs `step` over the signal block by block.
template <class Step>
std::vector<int16_t> InBlocks(std::vector<int16_t> values, int32_t length, Step step) {
    // The last block may be shorter: 9600 values in blocks of 37 give 259 full blocks and one of
    // 17.
    for (size_t at = 0; at < values.size(); at += static_cast<size_t>(length)) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(length), values.size() - at));
        step(values.data() + at, n);
    }
    return values;
}

template <class Step>
std::vector<int16_t> ReferenceInBlocks(const std::vector<int16_t>& values, int32_t length, Step step) {
    // Copies each block into its own vector, so the vector-based reference steps see the same
    // block boundaries as the fast ones.
    return InBlocks(values, length, [&](int16_t* block, int32_t n) {
        std::vector<int16_t> part(block, block + n);
        step(part);
        std::copy(part.begin(), part.end(), block);
    });
}

// Eight gains, from -40 to +13.5 dB, on every signal in blocks of 480.
TEST(FastSteps, GainWithinOneStep) {
    for (const Signal& s : Signals()) {
        for (float db : {-40.0f, -15.0f, -9.0f, -6.0f, -2.0f, 0.0f, 6.0f, 13.5f}) {
            const auto fast = InBlocks(s.values, 480, [&](int16_t* b, int32_t n) { ApplyGainDb(b, n, db); });
            const auto plain = ReferenceInBlocks(s.values, 480, [&](std::vector<int16_t>& b) { ReferenceGainDb(b, db); });
            EXPECT_LE(MaxDifference(fast, plain), 1) << s.name << ", " << db << " dB";
        }
    }
}

// The fast cascade runs in blocks of each length, carrying its state from call to call. The
// reference runs the whole signal in one pass. A match shows that where the blocks are cut does
// not change the output. Both states start fresh for each filter, signal and length.
TEST(FastSteps, FiltersWithinOneStep) {
    const RadioFilterDesign design = DesignRadioFilters();
    struct Filter {
        const char* name;
        const BiquadCascade& cascade;
    };
    for (const Filter& f : {Filter{"band-pass", design.bandPass}, Filter{"notch", design.notch}}) {
        for (const Signal& s : Signals()) {
            for (int32_t length : BLOCK_LENGTHS) {
                CascadeState state;
                const auto fast =
                    InBlocks(s.values, length, [&](int16_t* b, int32_t n) { RunCascade(f.cascade, state, b, n); });
                ReferenceCascadeState plainState;
                std::vector<int16_t> plain = s.values;
                ReferenceCascade(f.cascade, plainState, plain);
                EXPECT_LE(MaxDifference(fast, plain), 1) << f.name << ", " << s.name << ", blocks of " << length;
            }
        }
    }
}

// The reference also runs block by block, with the same lengths as the fast side.
TEST(FastSteps, CompressorWithinOneStep) {
    for (const Signal& s : Signals()) {
        for (int32_t length : {480, 960, 100, 191, 1}) {
            const auto fast = InBlocks(s.values, length, [](int16_t* b, int32_t n) { Compress(b, n); });
            const auto plain = ReferenceInBlocks(s.values, length, [](std::vector<int16_t>& b) { ReferenceCompress(b); });
            EXPECT_LE(MaxDifference(fast, plain), 1) << s.name << ", blocks of " << length;
        }
    }
}

TEST(FastSteps, OverdriveWithinOneStep) {
    // Levels of every fuzz setting at full strength and at reach's limit, and beyond any setting.
    for (const Signal& s : Signals()) {
        // Levels below zero, on each side of every multiple of ten, and past 150 (fuzz 15's level
        // at full strength).
        for (int32_t level : {-30, 0, 10, 11, 20, 21, 45, 90, 115, 130, 150, 175}) {
            const auto fast = InBlocks(s.values, 480, [&](int16_t* b, int32_t n) { Overdrive(level, b, n); });
            const auto plain =
                ReferenceInBlocks(s.values, 480, [&](std::vector<int16_t>& b) { ReferenceOverdrive(level, b); });
            EXPECT_LE(MaxDifference(fast, plain), 1) << s.name << ", level " << level;
        }
    }
}

TEST(FastSteps, TableMixesWithinOneStep) {
    // 96000 noise values, ten times the length of the 9600-value signals; each signal takes its
    // own length from the start.
    const std::vector<int16_t> noise = Noise(96000, 32767, 11);
    for (const Signal& s : Signals()) {
        const int32_t count = static_cast<int32_t>(s.values.size());
        // The reference is given the noise's first `count` values directly, and they must match
        // what the table mixes in.
        const std::vector<int16_t> taken(noise.begin(), noise.begin() + count);
        auto table = TableOf(noise);
        std::vector<int16_t> fast = s.values, plain = s.values;
        table->mix(fast.data(), count, 0);
        ReferenceMix(plain, taken);
        EXPECT_LE(MaxDifference(fast, plain), 1) << s.name;
        // Static at every strength that has it, and at reach's limit.
        for (int32_t strength = -6; strength >= -40; --strength) {
            // A fresh sample_static with the same seed for each strength, so its Data() holds the
            // values that mix() adds at that strength.
            sample_static staticNoise(5u);
            const std::vector<int16_t> staticTaken(staticNoise.Data().begin(), staticNoise.Data().begin() + count);
            std::vector<int16_t> fastStatic = s.values, plainStatic = s.values;
            staticNoise.mix(fastStatic.data(), count, strength);
            ReferenceStaticMix(plainStatic, staticTaken, strength);
            EXPECT_LE(MaxDifference(fastStatic, plainStatic), 1) << s.name << ", static at " << strength;
        }
    }
}

}  // namespace
