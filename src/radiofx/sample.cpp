#include "radiofx/sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "radiofx/noise_generator.h"
#include "radiofx/pcm.h"
#include "radiofx/vector_clones.h"

sample::sample(float level) : level(level) {}

void sample::fillNoise(bool pink, uint32_t seed) {
    length = NOISE_LENGTH;
    position = 0;
    data.assign(static_cast<size_t>(length), 0);
    NoiseGenerator noise(seed);
    for (int32_t i = 0; i < length; ++i) {
        const float x = pink ? noise.Pink() : noise.White();
        data[i] = ClampToInt16(((level * x) * 2.0f) * amplitude);
    }
}

void sample::fillSine() {
    length = static_cast<int32_t>(std::floor(sampleRate / toneFrequency));
    position = 0;
    data.assign(static_cast<size_t>(length), 0);
    const float scale = amplitude * level;
    for (int32_t i = 0; i < length; ++i) {
        const float phase = toneFrequency * 6.2831855f * static_cast<float>(i) / sampleRate;
        data[i] = ClampToInt16(std::sin(phase) * scale);
    }
}

void sample::setFromPcm(const int16_t* source, int32_t count, int32_t stride) {
    length = count;
    position = 0;
    data.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i)
        data[i] = ClampToInt16(static_cast<float>(source[static_cast<size_t>(i) * stride]) * level);
}

int32_t sample::TakeRun(int32_t wanted) {
    if (position >= length)
        position = 0;
    const int32_t run = std::min(wanted, length - position);
    position += run;
    return run;
}

void sample::copyTo(int16_t* buffer, int32_t count) {
    if (length <= 0)
        return;
    while (count > 0) {
        const int32_t run = TakeRun(count);
        const int16_t* source = Data().data() + (position - run);
        std::copy(source, source + run, buffer);
        buffer += run;
        count -= run;
    }
}

namespace {

RADIOFX_INLINE float Unit(float v) {
    // Multiplying by 1/65536 (a power of two) is exact: equal to dividing.
    return (v + 32768.0f) * (1.0f / 65536.0f);
}

// Combines a voice value and a table value, both as (v + 32768) / 65536 in
// [0, 1): the soft mix that keeps the sum within 16 bits. Both forms are
// computed and one selected, so that mixing loops vectorise.
RADIOFX_INLINE int16_t MixUnit(float a, float b) {
    const float low = a * 2.0f * b * 65536.0f - 32768.0f;
    const float high = ((a + b) * 2.0f - a * 2.0f * b - 1.0f) * 65535.0f - 32768.0f;
    return ClampToInt16(a < 0.5f && b < 0.5f ? low : high);
}

RADIOFX_INLINE float FromBits(int32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

RADIOFX_INLINE int32_t ToBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// a^e for a in (0, 1], as 2^(e log2 a), in plain arithmetic that vectorises
// (the library's pow does not). Within a few parts in 10^7 of pow: the static
// it shapes moves by far less than one 16-bit step.
RADIOFX_INLINE float PowerOfUnit(float a, float e) {
    // a = m 2^k with m in [0.707, 1.414).
    const int32_t bits = ToBits(a);
    int32_t k = ((bits >> 23) & 255) - 127;
    float m = FromBits((bits & 0x7FFFFF) | 0x3F800000);
    const bool high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    k = high ? k + 1 : k;
    // log2 m = 2 atanh(t) / ln 2, t = (m - 1) / (m + 1), |t| < 0.172.
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
    float y = e * (static_cast<float>(k) + series * 2.88539008f);
    y = y < -126.0f ? -126.0f : y;
    y = y > 126.0f ? 126.0f : y;
    // 2^y = 2^n 2^f with n the nearest whole number, |f| <= 0.5.
    const int32_t n = static_cast<int32_t>(y < 0.0f ? y - 0.5f : y + 0.5f);
    const float g = (y - static_cast<float>(n)) * 0.693147181f;
    const float p =
        1.0f + g * (1.0f + g * (0.5f + g * (1.0f / 6 + g * (1.0f / 24 + g * (1.0f / 120 + g * (1.0f / 720))))));
    return p * FromBits((n + 127) << 23);
}

RADIOFX_VECTOR_CLONES void MixRun(int16_t* buffer, const int16_t* table, int32_t run) {
    for (int32_t i = 0; i < run; ++i)
        buffer[i] = MixUnit(Unit(buffer[i]), Unit(table[i]));
}

RADIOFX_VECTOR_CLONES void MixStaticRun(int16_t* buffer, const int16_t* table, int32_t run, float threshold,
                                        float exponent) {
    for (int32_t i = 0; i < run; ++i) {
        const float a = Unit(buffer[i]);
        const float follow = a > threshold ? PowerOfUnit(a, exponent) : 0.0f;
        buffer[i] = MixUnit(a, Unit(static_cast<float>(table[i]) * follow));
    }
}

}  // namespace

void sample::mix(int16_t* buffer, int32_t count, int32_t /*strength*/) {
    if (length <= 0)
        return;
    while (count > 0) {
        const int32_t run = TakeRun(count);
        MixRun(buffer, Data().data() + (position - run), run);
        buffer += run;
        count -= run;
    }
}

sample_static::sample_static(uint32_t seed) : sample(0.7f) {
    fillNoise(false, seed);
}

void sample_static::mix(int16_t* buffer, int32_t count, int32_t strength) {
    if (strength > -6 || length <= 0)
        return;
    const float s = static_cast<float>(strength);
    float threshold = 0.52f;
    if (strength > -10)
        threshold = (s + 10.0f) * 0.13f * 0.25f + 0.52f;
    const float exponent = (s + 35.0f) * 2.9f * (1.0f / 29.0f) + 0.1f;
    while (count > 0) {
        const int32_t run = TakeRun(count);
        MixStaticRun(buffer, Data().data() + (position - run), run, threshold, exponent);
        buffer += run;
        count -= run;
    }
}
