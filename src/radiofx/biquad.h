#pragma once
// Second-order sections in cascade. The design (coefficients, read-only once
// made) and the state are separate types, so several radios share one design
// and keep their own state.

#include <cstdint>

// One section, normalised so that a0 = 1.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
};

// Five sections: the largest filter of the radio (the band-pass).
constexpr int MAX_SECTIONS = 5;

struct BiquadCascade {
    int sectionCount = 0;
    Biquad section[MAX_SECTIONS];
};

// The cascade is run as its numerators multiplied out into one polynomial
// (a short filter on the input alone, which vectorises), followed by the
// sections' poles one after another. That is the same filter, and its 16-bit
// output is within one step of the sections run one by one in direct form
// II; the poles alone leave a chain of one multiply-add per section and
// sample, where each section in direct form II waits for five.
struct CascadeState {
    double w1[MAX_SECTIONS] = {};  // the poles' last two values, per section
    double w2[MAX_SECTIONS] = {};
    double input[2 * MAX_SECTIONS] = {};  // the last inputs, oldest first
    // Added to the poles' input, alternating in sign, so that the state of a
    // filter fed with silence never decays into denormal numbers.
    double denormalGuard = 1e-8;
};

// Runs count values through the cascade in place; each output is truncated
// toward zero and clamped to 16 bits. Cascades of 1 and 5 sections (the
// radio's designs) are run; any other leaves the buffer unchanged.
void RunCascade(const BiquadCascade& design, CascadeState& state, int16_t* buffer, int32_t count);
