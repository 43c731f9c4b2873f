#pragma once
// The voice engine: the one object that serves the three radios.

#include <cstdint>

constexpr int RADIO_COUNT = 3;  // 0 UHF, 1 VHF, 2 GUARD
constexpr int32_t VOLUME_0DB = 1304;  // on the 0 (+6 dB) .. 10000 (silent) scale

class CVoiceEngine {
public:
    // Per-radio receive volume and the intercom (sidetone) volume, on the
    // 0..10000 scale. Start-up stores the user's choice here before any
    // connection exists; connecting applies them to the library.
    int32_t radioVolume[RADIO_COUNT] = {VOLUME_0DB, VOLUME_0DB, VOLUME_0DB};
    int32_t intercomLevel = VOLUME_0DB;
};
