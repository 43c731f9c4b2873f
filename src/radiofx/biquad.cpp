#include "radiofx/biquad.h"

#include "radiofx/pcm.h"

void RunCascade(const BiquadCascade& design, CascadeState& state, int16_t* buffer, int32_t count) {
    for (int32_t n = 0; n < count; ++n) {
        double x = buffer[n];
        double guard = state.denormalGuard;
        for (int s = 0; s < design.sectionCount; ++s) {
            const Biquad& c = design.section[s];
            const double w = x - c.a1 * state.w1[s] - c.a2 * state.w2[s] + guard;
            const double y = c.b0 * w + c.b1 * state.w1[s] + c.b2 * state.w2[s];
            state.w2[s] = state.w1[s];
            state.w1[s] = w;
            x = y;
            guard = 0.0;
        }
        state.denormalGuard = -state.denormalGuard;
        buffer[n] = TruncToInt16(x);
    }
}
