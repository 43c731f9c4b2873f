#include "radiofx/biquad.h"

#include "radiofx/pcm.h"

namespace {

// The section count as a constant, so that the state lives in registers for
// the whole block instead of going through memory for every sample.
template <int N>
void RunSections(const BiquadCascade& design, CascadeState& state, int16_t* buffer, int32_t count) {
    double w1[N], w2[N];
    for (int s = 0; s < N; ++s) {
        w1[s] = state.w1[s];
        w2[s] = state.w2[s];
    }
    double guard = state.denormalGuard;
    for (int32_t n = 0; n < count; ++n) {
        double x = buffer[n];
        for (int s = 0; s < N; ++s) {
            const Biquad& c = design.section[s];
            double w = x - c.a1 * w1[s] - c.a2 * w2[s];
            // Only the first section takes the guard (adding 0 elsewhere
            // could only turn -0 into +0, which no output can show).
            if (s == 0)
                w += guard;
            const double y = c.b0 * w + c.b1 * w1[s] + c.b2 * w2[s];
            w2[s] = w1[s];
            w1[s] = w;
            x = y;
        }
        guard = -guard;
        buffer[n] = TruncToInt16(x);
    }
    for (int s = 0; s < N; ++s) {
        state.w1[s] = w1[s];
        state.w2[s] = w2[s];
    }
    state.denormalGuard = guard;
}

}  // namespace

void RunCascade(const BiquadCascade& design, CascadeState& state, int16_t* buffer, int32_t count) {
    switch (design.sectionCount) {
    case 1:
        RunSections<1>(design, state, buffer, count);
        break;
    case 5:
        RunSections<5>(design, state, buffer, count);
        break;
    default:
        // Only the radio's two designs (1 and 5 sections) are ever made.
        break;
    }
}
