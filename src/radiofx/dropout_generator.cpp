/*
 * Each Step call handles one block. gapCountdown counts blocks down to a drop-out, and dropLength
 * then counts the dropped blocks. Both are redrawn from the generator when they run out or when
 * the strength changes.
 */
#include "radiofx/dropout_generator.h"

#include <algorithm>
#include <cmath>

int32_t DropoutGenerator::Random() {
    randomState = randomState * 1103515245u + 12345u;
    // The low bits of a power-of-two LCG repeat quickly; use the top 16.
    return static_cast<int32_t>(randomState >> 16);
}

bool DropoutGenerator::Step(int32_t strength) {
    if (strength >= 0) {
        lastStrength = 0;
        gapCountdown = -1;
        dropLength = -1;
    } else if (strength != lastStrength) {
        const float s = static_cast<float>(strength);
        // Roughly s^4 / 54000. -16 dB gives 1, which only ever draws zero-length drops, and -17
        // gives 2. -30 gives 15: drops of 0 to 14 blocks, with gaps of 0 or 1.
        const int32_t q = static_cast<int32_t>(std::lround(s * s * s * s * 0.000018518518f));
        if (q < 1) {
            gapCountdown = -1;
            dropLength = -1;
        } else {
            dropRange = q;
            gapRange = std::max(2, 17 - q);
            gapCountdown = Random() % gapRange;
            dropLength = Random() % dropRange;
        }
        lastStrength = strength;
    }
    if (dropLength < 0 && gapCountdown < 0)
        return false;
    if (gapCountdown == 0) {
        if (dropLength > 0) {
            --dropLength;
            return true;
        }
        gapCountdown = Random() % gapRange;
        return false;
    }
    if (dropLength == 0)
        dropLength = Random() % dropRange;
    --gapCountdown;
    return false;
}
