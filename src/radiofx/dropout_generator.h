#pragma once
// Decides, block by block, whether a weak signal drops out. One generator is
// shared by all talkers and radios (under the voice lock); a change of
// strength between consecutive blocks redraws its ranges. No allocation.

#include <cstdint>

class DropoutGenerator {
public:
    explicit DropoutGenerator(uint32_t seed = 0x1234567u) : randomState(seed) {}

    // `strength` is the attenuation in dB (0 or negative). True: drop this
    // block. Drop-outs begin at -17 dB; at -30 runs last up to 14 blocks.
    bool Step(int32_t strength);

    int32_t gapCountdown = 0;  // blocks still to pass before a drop-out
    int32_t dropLength = 4;    // blocks still to drop
    int32_t gapRange = 2;
    int32_t dropRange = 15;
    int32_t lastStrength = 0;  // the strength the ranges were drawn for

private:
    uint32_t randomState;
    // A uniform integer in 0..65535.
    int32_t Random();
};
