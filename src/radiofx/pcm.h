#pragma once
// Conversions of computed values back to 16-bit samples: truncation toward
// zero, clamped to -32768..32767.

#include <cstdint>

#include "radiofx/vector_clones.h"

// For a finite float. Written without branches so that loops over a block
// vectorise.
RADIOFX_INLINE int16_t ClampToInt16(float v) {
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// For a finite double, without branches as above.
RADIOFX_INLINE int16_t ClampToInt16(double v) {
    v = v < -32768.0 ? -32768.0 : v;
    v = v > 32767.0 ? 32767.0 : v;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}
