#pragma once
// The radio's two fixed filters: a band-pass keeping about 500 to 2020 Hz
// (Chebyshev type I, 5 prototype poles, 0.0001 dB ripple, unity gain at
// 1006.65 Hz) and a wide band-stop at 1047 Hz (RBJ cookbook, Q 0.819), at
// 48000 Hz. Designed once; each radio keeps its own state.

#include <cstdint>

#include "radiofx/biquad.h"

struct RadioFilterDesign {
    BiquadCascade bandPass;  // 5 sections
    BiquadCascade notch;     // 1 section
};

// One radio's filter memory; starts at zero and is never reset.
struct RadioFilterState {
    CascadeState bandPass;
    CascadeState notch;
};

// The same coefficients every time it is called.
RadioFilterDesign DesignRadioFilters();

// The designs' magnitude in dB at `hz` (48000 Hz sampling), from their
// coefficients.
double MagnitudeDb(const BiquadCascade& design, double hz);
