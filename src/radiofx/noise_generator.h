#pragma once
// White and pink noise in [-0.5, 0.5) from a linear congruential generator.
// Plain arithmetic, no allocation; one generator per table fill.

#include <cstdint>

struct NoiseGenerator {
    uint32_t state;
    uint32_t counter = 1;        // pink-noise step counter
    float scratch = 0.0f;        // last random value as built from bits
    float runningSum = 0.0f;     // sum of the five pink rows
    float rows[5] = {};

    explicit NoiseGenerator(uint32_t seed) : state(seed) {}

    // Uniform in [-0.5, 0.5).
    float White();
    // Five-row Voss-McCartney pink noise in [-0.375, 0.375).
    float Pink();
};
