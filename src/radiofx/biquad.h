#pragma once
// Second-order sections in cascade, direct form II. The design (coefficients,
// read-only once made) and the state (two values per section and channel) are
// separate types, so several radios share one design and keep their own state.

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

struct CascadeState {
    double w1[MAX_SECTIONS] = {};
    double w2[MAX_SECTIONS] = {};
    // Added to the first section's w, alternating in sign, so that the state
    // of a filter fed with silence never decays into denormal numbers.
    double denormalGuard = 1e-8;
};

// Runs count values through the cascade in place; each output is truncated
// toward zero and clamped to 16 bits. Cascades of 1 and 5 sections (the
// radio's designs) are run; any other leaves the buffer unchanged.
void RunCascade(const BiquadCascade& design, CascadeState& state, int16_t* buffer, int32_t count);
