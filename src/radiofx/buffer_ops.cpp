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

// 1/32768: multiplying by a power of two is exact, so this equals dividing.
constexpr float INV_FULL_SCALE = 1.0f / 32768.0f;

// For v > 0: x = v/32768 - 1, y = x^3 + 1; for v < 0: x = v/32768 + 1,
// y = x^3 - 1. Float rounding is symmetric, so the second is exactly the
// first mirrored, and one form serves both (and maps 0 to 0).
int16_t CubicCurve(int16_t v) {
    const float f = v;
    const float x = (f < 0.0f ? -f : f) * INV_FULL_SCALE - 1.0f;
    const float y = x * x * x + 1.0f;
    return ClampToInt16((f < 0.0f ? -y : y) * 32768.0f);
}

int OverdriveCount(int32_t level) {
    if (level <= 11)
        return 1;
    return static_cast<int>((static_cast<int64_t>(level) + 8) / 10);
}

namespace {

constexpr int32_t VALUE_COUNT = 65536;

// A 16-bit value's place in the tables below.
inline int32_t Index(int16_t v) {
    return v + 32768;
}

// Every 16-bit value's image under the overdrive's two steps: the curve, and
// -9 dB then the curve. Both are functions of one 16-bit value, so each
// application becomes one look-up instead of a dozen float operations.
struct OverdriveTables {
    int16_t curve[VALUE_COUNT];
    int16_t quieterCurve[VALUE_COUNT];

    OverdriveTables() {
        for (int32_t i = 0; i < VALUE_COUNT; ++i) {
            curve[i] = CubicCurve(static_cast<int16_t>(i - 32768));
            quieterCurve[i] = static_cast<int16_t>(i - 32768);
        }
        ApplyGainDb(quieterCurve, VALUE_COUNT, -9.0f);
        for (int16_t& v : quieterCurve)
            v = CubicCurve(v);
    }
};

// Made when the program starts (256 KiB), never on the audio path.
const OverdriveTables OVERDRIVE_TABLES;

}  // namespace

void Overdrive(int32_t level, int16_t* buffer, int32_t count) {
    const int applications = OverdriveCount(level);
    const OverdriveTables& t = OVERDRIVE_TABLES;
    // Sixteen values at a time go through every application: sixteen
    // independent chains of look-ups keep the processor busy.
    constexpr int32_t WIDTH = 16;
    for (int32_t start = 0; start < count; start += WIDTH) {
        const int32_t n = std::min(WIDTH, count - start);
        int16_t v[WIDTH] = {};
        for (int32_t i = 0; i < n; ++i)
            v[i] = t.curve[Index(buffer[start + i])];
        for (int a = 1; a < applications; ++a) {
            for (int32_t i = 0; i < WIDTH; ++i)
                v[i] = t.quieterCurve[Index(v[i])];
        }
        for (int32_t i = 0; i < n; ++i)
            buffer[start + i] = v[i];
    }
}
