#include "radiofx/buffer_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "radiofx/pcm.h"
#include "radiofx/vector_clones.h"

namespace {

// Beyond this every value but 0 is at full scale anyway; the bound keeps the
// factor finite, so that 0 x factor stays 0.
constexpr float MAX_GAIN_DB = 200.0f;

RADIOFX_VECTOR_CLONES void ApplyGainFactor(int16_t* buffer, int32_t count, float g) {
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = ClampToInt16(static_cast<float>(buffer[i]) * g);
}

RADIOFX_VECTOR_CLONES int32_t PeakMagnitude(const int16_t* buffer, int32_t count) {
    int32_t peak = 0;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int32_t>(buffer[i])));
    return peak;
}

}  // namespace

void ApplyGainDb(int16_t* buffer, int32_t count, float db) {
    const float g = std::pow(10.0f, std::min(db, MAX_GAIN_DB) * 0.05f);
    // 0 dB is exactly 1: every value would stay as it is.
    if (g != 1.0f)
        ApplyGainFactor(buffer, count, g);
}

void Normalize(int16_t* buffer, int32_t count) {
    const int32_t peak = PeakMagnitude(buffer, count);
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
// The block is compressed in runs of this many values, with the scratch on
// the stack.
constexpr int32_t RUN = 128;

int64_t Square(int16_t v) {
    return static_cast<int64_t>(v) * v;
}

// The window's root mean square, in full-scale units, from its exact sum of
// squares (one rounding more than dividing twice: far below a 16-bit step).
RADIOFX_INLINE void RootMeanSquares(const double* sums, double* rms, int32_t n) {
    constexpr double SCALE = 1.0 / (WINDOW * 32768.0 * 32768.0);
    for (int32_t i = 0; i < n; ++i)
        rms[i] = std::sqrt(sums[i] * SCALE);
}

// x > y ? a : b by a mask in a vector register, never by a jump.
RADIOFX_INLINE double SelectGreater(double x, double y, double a, double b) {
    typedef double Pair __attribute__((vector_size(16)));
    const Pair chosen = Pair{x, 0.0} > Pair{y, 0.0} ? Pair{a, 0.0} : Pair{b, 0.0};
    return chosen[0];
}

RADIOFX_INLINE void ApplyEnvelopes(const double* env, int16_t* buffer, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const double gain = env[i] > THRESHOLD ? 1.0 - (env[i] - THRESHOLD) * SLOPE : 1.0;
        buffer[i] = ClampToInt16(static_cast<double>(buffer[i]) * gain);
    }
}

RADIOFX_VECTOR_CLONES void CompressBlock(int16_t* buffer, int32_t count) {
    const double attack = std::exp(-1.0 / 4.8);
    const double release = std::exp(-1.0 / 14400.0);
    // The window ahead of index n covers n + 144 .. n + 191: a run's windows
    // are all summed before the run is rewritten, and they never reach back
    // into values already rewritten, so the block is compressed in place.
    // The sum of squares is kept exactly in integers as the window slides.
    int64_t sumSquares = 0;
    for (int32_t k = LOOK_AHEAD; k < LOOK_AHEAD + WINDOW && k < count; ++k)
        sumSquares += Square(buffer[k]);
    double env = 0.0;
    double scratch[RUN], rms[RUN];
    for (int32_t start = 0; start < count; start += RUN) {
        const int32_t n = std::min(RUN, count - start);
        for (int32_t i = 0; i < n; ++i) {
            scratch[i] = static_cast<double>(sumSquares);
            const int32_t leaving = start + i + LOOK_AHEAD;
            const int32_t entering = leaving + WINDOW;
            if (leaving < count)
                sumSquares -= Square(buffer[leaving]);
            if (entering < count)
                sumSquares += Square(buffer[entering]);
        }
        RootMeanSquares(scratch, rms, n);
        // Only the envelope itself is sequential: both of its possible next
        // values are formed at once and one is kept by a mask, not a branch,
        // which would guess wrong whenever the voice turns.
        for (int32_t i = 0; i < n; ++i) {
            const double rising = env * attack + (1.0 - attack) * rms[i];
            const double falling = env * release + (1.0 - release) * rms[i];
            env = SelectGreater(rms[i], env, rising, falling);
            scratch[i] = env;
        }
        ApplyEnvelopes(scratch, buffer + start, n);
    }
}

}  // namespace

void Compress(int16_t* buffer, int32_t count) {
    CompressBlock(buffer, count);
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
// Fuzz 15 at full strength: the most applications the client asks for.
constexpr int MAX_COMPOSED = 15;

// Overdrive of n applications maps each 16-bit value to one 16-bit value, so
// table n - 1 holds its image of every value: one look-up per sample however
// strong the fuzz. Tables are made in order on first use (or ahead of it, by
// PrepareOverdrive) and never change afterwards; until then their pages are
// not even in memory.
class OverdriveTables {
public:
    const int16_t* Composed(int applications) {
        if (applications > made.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(making);
            // Another thread may have made more while this one waited: the
            // count only ever grows, so no table is made twice (and written
            // while audio threads read it).
            const int ready = made.load(std::memory_order_relaxed);
            for (int n = ready; n < applications; ++n)
                Make(n);
            if (applications > ready)
                made.store(applications, std::memory_order_release);
        }
        return table[applications - 1];
    }

private:
    // Table n (n + 1 applications): the curve alone for n = 0, otherwise
    // table n - 1, -9 dB and the curve.
    void Make(int n) {
        int16_t* t = table[n];
        for (int32_t i = 0; i < VALUE_COUNT; ++i)
            t[i] = n == 0 ? static_cast<int16_t>(i - 32768) : table[n - 1][i];
        if (n > 0)
            ApplyGainDb(t, VALUE_COUNT, -9.0f);
        for (int32_t i = 0; i < VALUE_COUNT; ++i)
            t[i] = CubicCurve(t[i]);
    }

    int16_t table[MAX_COMPOSED][VALUE_COUNT] = {};
    std::atomic<int> made{0};
    std::mutex making;
};

// Zero-initialised static storage: costs nothing until a table is made.
OverdriveTables overdriveTables;

}  // namespace

void PrepareOverdrive(int32_t fuzzCount) {
    overdriveTables.Composed(std::min(OverdriveCount(10 * fuzzCount), MAX_COMPOSED));
}

void Overdrive(int32_t level, int16_t* buffer, int32_t count) {
    const int applications = OverdriveCount(level);
    const int16_t* composed = overdriveTables.Composed(std::min(applications, MAX_COMPOSED));
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = composed[buffer[i] + 32768];
    // Beyond any fuzz setting: the remaining applications one by one.
    for (int a = MAX_COMPOSED; a < applications; ++a) {
        ApplyGainDb(buffer, count, -9.0f);
        for (int32_t i = 0; i < count; ++i)
            buffer[i] = CubicCurve(buffer[i]);
    }
}
