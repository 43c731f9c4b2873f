#include "radiofx/noise_generator.h"

#include <cstring>

float NoiseGenerator::White() {
    state = state * 196314165u + 907633515u;
    // The top 23 bits of the state as the mantissa under the exponent of 2.0
    // give a float in [2, 4) without any division.
    const uint32_t bits = (state >> 9) | 0x40000000u;
    std::memcpy(&scratch, &bits, sizeof scratch);
    return (scratch - 3.0f) * 0.5f;
}

float NoiseGenerator::Pink() {
    int row = 0;
    while (row < 4 && (counter & (1u << row)) == 0)
        ++row;
    const float w = White();
    runningSum += w - rows[row];
    rows[row] = w;
    ++counter;
    const float w2 = White();
    return (runningSum + w2) * 0.125f;
}
