#pragma once
// Conversions of computed values back to 16-bit samples.

#include <cmath>
#include <cstdint>

// Truncates toward zero and clamps to -32768..32767 (NaN gives 0).
inline int16_t TruncToInt16(double v) {
    if (!(v > -32768.0))
        return std::isnan(v) ? 0 : -32768;
    if (v >= 32767.0)
        return 32767;
    return static_cast<int16_t>(v);
}
