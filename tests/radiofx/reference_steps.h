#pragma once
// The received-voice chain's steps written plainly, one value at a time, as
// the design describes them: what the fast versions in src/radiofx must
// match within one 16-bit step.

#include <cstdint>
#include <vector>

#include "radiofx/biquad.h"

// Direct form II state: two values per section, and the denormal guard added
// to the first section's w.
struct ReferenceCascadeState {
    double w1[MAX_SECTIONS] = {};
    double w2[MAX_SECTIONS] = {};
    double guard = 1e-8;
};

void ReferenceGainDb(std::vector<int16_t>& block, float db);
void ReferenceCascade(const BiquadCascade& design, ReferenceCascadeState& state, std::vector<int16_t>& block);
void ReferenceCompress(std::vector<int16_t>& block);
void ReferenceOverdrive(int32_t level, std::vector<int16_t>& block);
// The two table mixes, with the table's values for this block already taken.
void ReferenceMix(std::vector<int16_t>& block, const std::vector<int16_t>& table);
void ReferenceStaticMix(std::vector<int16_t>& block, const std::vector<int16_t>& table, int32_t strength);
