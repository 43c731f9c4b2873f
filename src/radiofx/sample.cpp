#include "radiofx/sample.h"

#include <algorithm>
#include <cmath>

#include "radiofx/noise_generator.h"
#include "radiofx/pcm.h"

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

static float Unit(float v) {
    // Multiplying by 1/65536 (a power of two) is exact: equal to dividing.
    return (v + 32768.0f) * (1.0f / 65536.0f);
}

int16_t MixUnit(float a, float b) {
    // Both forms computed and one selected, so that mixing loops vectorise.
    const float low = a * 2.0f * b * 65536.0f - 32768.0f;
    const float high = ((a + b) * 2.0f - a * 2.0f * b - 1.0f) * 65535.0f - 32768.0f;
    return ClampToInt16(a < 0.5f && b < 0.5f ? low : high);
}

void sample::mix(int16_t* buffer, int32_t count, int32_t /*strength*/) {
    if (length <= 0)
        return;
    while (count > 0) {
        const int32_t run = TakeRun(count);
        const int16_t* table = Data().data() + (position - run);
        for (int32_t i = 0; i < run; ++i)
            buffer[i] = MixUnit(Unit(buffer[i]), Unit(table[i]));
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
        const int16_t* table = Data().data() + (position - run);
        for (int32_t i = 0; i < run; ++i) {
            const float a = Unit(buffer[i]);
            const float follow = a > threshold ? std::pow(a, exponent) : 0.0f;
            buffer[i] = MixUnit(a, Unit(static_cast<float>(table[i]) * follow));
        }
        buffer += run;
        count -= run;
    }
}
