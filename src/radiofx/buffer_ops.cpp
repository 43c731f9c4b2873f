#include "radiofx/buffer_ops.h"

#include <algorithm>
#include <cmath>

#include "radiofx/pcm.h"

namespace {

// Beyond this every value but 0 is at full scale anyway; the bound keeps the
// factor finite, so that 0 x factor stays 0.
constexpr float MAX_GAIN_DB = 200.0f;

}  // namespace

void ApplyGainDb(int16_t* buffer, int32_t count, float db) {
    const float g = std::pow(10.0f, std::min(db, MAX_GAIN_DB) * 0.05f);
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = ClampToInt16(static_cast<float>(buffer[i]) * g);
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

namespace {

// 1/32768: multiplying by a power of two is exact, so this equals dividing.
constexpr float INV_FULL_SCALE = 1.0f / 32768.0f;

// A 16-bit value computed as ClampToInt16 does, kept as a float: saves the
// narrowing and widening between the steps of the overdrive.
inline float Whole16(float v) {
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    return static_cast<float>(static_cast<int32_t>(v));
}

// For v > 0: x = v/32768 - 1, y = x^3 + 1; for v < 0: x = v/32768 + 1,
// y = x^3 - 1. Float rounding is symmetric, so the second is exactly the
// first mirrored, and one branch-free form serves both (and maps 0 to 0).
// Takes and returns whole numbers in the 16-bit range, as floats.
inline float Curve(float v) {
    const float x = (v < 0.0f ? -v : v) * INV_FULL_SCALE - 1.0f;
    const float y = x * x * x + 1.0f;
    return Whole16((v < 0.0f ? -y : y) * 32768.0f);
}

inline float Scale(float v, float gain) {
    return Whole16(v * gain);
}

}  // namespace

int16_t CubicCurve(int16_t v) {
    return static_cast<int16_t>(Curve(v));
}

int OverdriveCount(int32_t level) {
    if (level <= 11)
        return 1;
    return static_cast<int>((static_cast<int64_t>(level) + 8) / 10);
}

void Overdrive(int32_t level, int16_t* buffer, int32_t count) {
    const int applications = OverdriveCount(level);
    const float minus9Db = std::pow(10.0f, -9.0f * 0.05f);
    // Eight values at a time go through every application in registers; the
    // fixed inner width lets the compiler vectorise it.
    constexpr int32_t WIDTH = 64;
    for (int32_t start = 0; start < count; start += WIDTH) {
        const int32_t n = std::min(WIDTH, count - start);
        float v[WIDTH] = {};
        for (int32_t i = 0; i < n; ++i)
            v[i] = buffer[start + i];
        for (int32_t i = 0; i < WIDTH; ++i)
            v[i] = Curve(v[i]);
        for (int a = 1; a < applications; ++a) {
            for (int32_t i = 0; i < WIDTH; ++i)
                v[i] = Curve(Scale(v[i], minus9Db));
        }
        for (int32_t i = 0; i < n; ++i)
            buffer[start + i] = static_cast<int16_t>(v[i]);
    }
}
