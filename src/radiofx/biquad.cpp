#include "radiofx/biquad.h"

#include <algorithm>

#include "radiofx/pcm.h"
#include "radiofx/vector_clones.h"

namespace {

constexpr int MAX_TAPS = 2 * MAX_SECTIONS + 1;
constexpr int HISTORY = 2 * MAX_SECTIONS;
// Values per run: the scratch lives on the stack.
constexpr int32_t RUN = 128;

// The product of the sections' numerators b0 + b1 z^-1 + b2 z^-2.
struct Numerator {
    double tap[MAX_TAPS] = {};
    int count = 1;

    explicit Numerator(const BiquadCascade& design) {
        tap[0] = 1.0;
        for (int s = 0; s < design.sectionCount; ++s) {
            const Biquad& c = design.section[s];
            double product[MAX_TAPS] = {};
            for (int k = 0; k < count; ++k) {
                product[k] += tap[k] * c.b0;
                product[k + 1] += tap[k] * c.b1;
                product[k + 2] += tap[k] * c.b2;
            }
            count += 2;
            std::copy(product, product + count, tap);
        }
    }
};

// in[HISTORY + i] is the run's value i; the values before it are the inputs
// that came before. The taps' count is fixed by the design: 3 or 11.
template <int TAPS>
RADIOFX_INLINE void ApplyNumerator(const Numerator& numerator, const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < TAPS; ++k)
            sum += numerator.tap[k] * in[HISTORY + i - k];
        out[i] = sum;
    }
}

// The poles, section after section, in place; the section count is a
// constant so that the state stays in registers. Each w waits only for one
// multiply-add on the previous w: the term of the one before is formed ahead.
template <int N>
RADIOFX_INLINE void ApplyPoles(const BiquadCascade& design, CascadeState& state, double* values, int32_t n) {
    double a1[N], a2[N], w1[N], w2[N];
    for (int s = 0; s < N; ++s) {
        a1[s] = design.section[s].a1;
        a2[s] = design.section[s].a2;
        w1[s] = state.w1[s];
        w2[s] = state.w2[s];
    }
    double guard = state.denormalGuard;
    for (int32_t i = 0; i < n; ++i) {
        double x = values[i] + guard;
        for (int s = 0; s < N; ++s) {
            const double w = (x - a2[s] * w2[s]) - a1[s] * w1[s];
            w2[s] = w1[s];
            w1[s] = w;
            x = w;
        }
        guard = -guard;
        values[i] = x;
    }
    for (int s = 0; s < N; ++s) {
        state.w1[s] = w1[s];
        state.w2[s] = w2[s];
    }
    state.denormalGuard = guard;
}

template <int N>
RADIOFX_INLINE void RunSections(const BiquadCascade& design, CascadeState& state, int16_t* buffer, int32_t count) {
    const Numerator numerator(design);
    double in[HISTORY + RUN];
    double filtered[RUN];
    std::copy(state.input, state.input + HISTORY, in);
    for (int32_t start = 0; start < count; start += RUN) {
        const int32_t n = std::min(RUN, count - start);
        for (int32_t i = 0; i < n; ++i)
            in[HISTORY + i] = buffer[start + i];
        ApplyNumerator<2 * N + 1>(numerator, in, filtered, n);
        ApplyPoles<N>(design, state, filtered, n);
        // Apart from the poles' chain, so that it vectorises.
        for (int32_t i = 0; i < n; ++i)
            buffer[start + i] = ClampToInt16(filtered[i]);
        std::copy(in + n, in + n + HISTORY, in);
    }
    std::copy(in, in + HISTORY, state.input);
}

RADIOFX_VECTOR_CLONES void RunOneSection(const BiquadCascade& design, CascadeState& state, int16_t* buffer,
                                         int32_t count) {
    RunSections<1>(design, state, buffer, count);
}

RADIOFX_VECTOR_CLONES void RunFiveSections(const BiquadCascade& design, CascadeState& state, int16_t* buffer,
                                           int32_t count) {
    RunSections<5>(design, state, buffer, count);
}

}  // namespace

void RunCascade(const BiquadCascade& design, CascadeState& state, int16_t* buffer, int32_t count) {
    switch (design.sectionCount) {
    case 1:
        RunOneSection(design, state, buffer, count);
        break;
    case 5:
        RunFiveSections(design, state, buffer, count);
        break;
    default:
        // Only the radio's two designs (1 and 5 sections) are ever made.
        break;
    }
}
