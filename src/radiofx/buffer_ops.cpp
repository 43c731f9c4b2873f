#include "radiofx/buffer_ops.h"

#include <cmath>

#include "radiofx/pcm.h"

void ApplyGainDb(int16_t* buffer, int32_t count, float db) {
    const float g = std::pow(10.0f, db * 0.05f);
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = TruncToInt16(static_cast<float>(buffer[i]) * g);
}

void Normalize(int16_t* buffer, int32_t count) {
    int32_t peak = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t magnitude = std::abs(static_cast<int32_t>(buffer[i]));
        if (magnitude > peak)
            peak = magnitude;
    }
    const float ratio = 32768.0f / (static_cast<float>(peak) + 0.00001f);
    if (!(ratio > 1.0f))
        return;
    const double db = std::log(ratio) * 8.685889638065037 * 0.6666666666666666;
    ApplyGainDb(buffer, count, static_cast<float>(db));
}

namespace {

constexpr int32_t LOOK_AHEAD = 144;  // 3 ms at 48 kHz
constexpr int32_t WINDOW = 48;       // 1 ms
constexpr double THRESHOLD = 0.01;
constexpr double SLOPE = 0.98;

int64_t Square(int16_t v) {
    return static_cast<int64_t>(v) * v;
}

}  // namespace

void Compress(int16_t* buffer, int32_t count) {
    const double attack = std::exp(-1.0 / 4.8);
    const double release = std::exp(-1.0 / 14400.0);
    // The window ahead of index n covers n + 144 .. n + 191 and only ever
    // holds values not yet rewritten, so the block is compressed in place.
    // The sum of squares is kept exactly in integers as the window slides.
    int64_t sumSquares = 0;
    for (int32_t k = LOOK_AHEAD; k < LOOK_AHEAD + WINDOW && k < count; ++k)
        sumSquares += Square(buffer[k]);
    double env = 0.0;
    for (int32_t n = 0; n < count; ++n) {
        const double rms = std::sqrt(static_cast<double>(sumSquares) / WINDOW) / 32768.0;
        const double k = rms > env ? attack : release;
        env = env * k + (1.0 - k) * rms;
        const double gain = env > THRESHOLD ? 1.0 - (env - THRESHOLD) * SLOPE : 1.0;
        const int32_t leaving = n + LOOK_AHEAD;
        const int32_t entering = n + LOOK_AHEAD + WINDOW;
        if (leaving < count)
            sumSquares -= Square(buffer[leaving]);
        if (entering < count)
            sumSquares += Square(buffer[entering]);
        buffer[n] = TruncToInt16(static_cast<double>(buffer[n]) * gain);
    }
}

int16_t CubicCurve(int16_t v) {
    if (v == 0)
        return 0;
    float y;
    if (v < 0) {
        const float x = static_cast<float>(v) / 32768.0f + 1.0f;
        y = x * x * x - 1.0f;
    } else {
        const float x = static_cast<float>(v) / 32768.0f - 1.0f;
        y = x * x * x + 1.0f;
    }
    return TruncToInt16(y * 32768.0f);
}

int OverdriveCount(int32_t level) {
    if (level <= 11)
        return 1;
    return static_cast<int>((static_cast<int64_t>(level) + 8) / 10);
}

void Overdrive(int32_t level, int16_t* buffer, int32_t count) {
    const int applications = OverdriveCount(level);
    for (int a = 0; a < applications; ++a) {
        if (a > 0)
            ApplyGainDb(buffer, count, -9.0f);
        for (int32_t i = 0; i < count; ++i)
            buffer[i] = CubicCurve(buffer[i]);
    }
}
