/*
 * Plain per-value references for the receive chain's gain, biquad cascade, compressor, overdrive
 * and table mixes. Each step works in float or double and returns to 16 bits through Clamp. The
 * two mixes map samples to the unit range with Unit and combine them in Mix. ReferenceCascadeState
 * carries filter memory across calls, so one stream's blocks must be passed in order.
 */
#include "reference_steps.h"

#include <cmath>

#include "radiofx/buffer_ops.h"

namespace {

// NaN becomes 0, out-of-range values saturate, and the rest truncate toward zero.
int16_t Clamp(double v) {
    if (std::isnan(v))
        return 0;
    if (v < -32768.0)
        return -32768;
    if (v > 32767.0)
        return 32767;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

float Unit(float v) {
    return (v + 32768.0f) / 65536.0f;
}

int16_t Mix(float a, float b) {
    float result;
    // Both values under one half multiply; otherwise the upper formula applies. With a silent
    // voice, a = 0.5 reduces the upper formula to b, so the table value comes back; 0.5 and 0.5
    // give -0.5, clamped to 0.
    if (a < 0.5f && b < 0.5f)
        result = a * 2.0f * b * 65536.0f - 32768.0f;
    else
        result = ((a + b) * 2.0f - a * 2.0f * b - 1.0f) * 65535.0f - 32768.0f;
    return Clamp(result);
}

}  // namespace

void ReferenceGainDb(std::vector<int16_t>& block, float db) {
    // Gain is 10^(dB/20), so -2 dB scales by about 0.794.
    const float g = std::pow(10.0f, db * 0.05f);
    for (int16_t& v : block)
        v = Clamp(static_cast<float>(v) * g);
}

void ReferenceCascade(const BiquadCascade& design, ReferenceCascadeState& state, std::vector<int16_t>& block) {
    for (int16_t& v : block) {
        double x = v;
        for (int s = 0; s < design.sectionCount; ++s) {
            const Biquad& c = design.section[s];
            double w = x - c.a1 * state.w1[s] - c.a2 * state.w2[s];
            // The guard enters only the first section and flips sign every sample.
            if (s == 0)
                w += state.guard;
            const double y = c.b0 * w + c.b1 * state.w1[s] + c.b2 * state.w2[s];
            state.w2[s] = state.w1[s];
            state.w1[s] = w;
            x = y;
        }
        state.guard = -state.guard;
        v = Clamp(x);
    }
}

// A window of 48 values summed afresh for every sample, on a scratch copy.
void ReferenceCompress(std::vector<int16_t>& block) {
    const size_t n = block.size();
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = block[i] * (1.0f / 32768);
    const double attack = std::exp(-1 / 4.8), release = std::exp(-1 / 14400.0);
    double env = 0;
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        // The window covers the 48 values 144 to 191 samples ahead; values past the block count as
        // zero.
        for (size_t k = i + 144; k < i + 192; ++k)
            sum += k < n ? static_cast<double>(x[k]) * x[k] : 0.0;
        const double rms = std::sqrt(sum / 48);
        const double k = rms > env ? attack : release;
        env = env * k + (1 - k) * rms;
        // Above 0.01 the gain falls by 0.98 per unit of envelope, so an envelope of 0.51 gives a
        // gain of 0.51.
        const double gain = env > 0.01 ? 1 - (env - 0.01) * 0.98 : 1;
        block[i] = Clamp(x[i] * gain * 32768);
    }
}

void ReferenceOverdrive(int32_t level, std::vector<int16_t>& block) {
    // Each 10 levels above 1 add a curve with -9 dB before it. Level 20 gives two curves, and
    // level 150 gives fifteen curves with fourteen cuts.
    level -= 10;
    if (level > 1) {
        ReferenceOverdrive(level, block);
        ReferenceGainDb(block, -9.0f);
    }
    for (int16_t& v : block) {
        if (v == 0)
            continue;
        double y;
        // The cubic pushes values toward full scale: 16384 gives x = -0.5, so (0.875 - 1 + 1) ×
        // 32768 = 28672.
        if (v < 0) {
            const float x = v / 32768.0f + 1.0f;
            y = (x * x * x - 1.0f) * 32768.0f;
        } else {
            const float x = v / 32768.0f - 1.0f;
            y = (x * x * x + 1.0f) * 32768.0f;
        }
        v = Clamp(y);
    }
}

void ReferenceMix(std::vector<int16_t>& block, const std::vector<int16_t>& table) {
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = Mix(Unit(block[i]), Unit(table[i]));
}

void ReferenceStaticMix(std::vector<int16_t>& block, const std::vector<int16_t>& table, int32_t strength) {
    if (strength > -6)
        return;
    const float s = static_cast<float>(strength);
    // The threshold is 0.52 at -10 and below, rising to 0.65 at -6. The exponent runs from 0.1 at
    // -35 to 3.0 at -6, so the static scales with the voice's unit level wherever it passes the
    // threshold.
    const float threshold = strength > -10 ? (s + 10.0f) * 0.13f * 0.25f + 0.52f : 0.52f;
    const float exponent = (s + 35.0f) * 2.9f * (1.0f / 29.0f) + 0.1f;
    for (size_t i = 0; i < block.size(); ++i) {
        const float a = Unit(block[i]);
        const float follow = a > threshold ? std::pow(a, exponent) : 0.0f;
        block[i] = Mix(a, Unit(table[i] * follow));
    }
}
