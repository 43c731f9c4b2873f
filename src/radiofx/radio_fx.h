#pragma once
// The radio sound simulation's state, owned by the voice engine: the sound
// tables, the talkers of each radio, the filters, the two reception models
// and the drop-out generator; and the received-voice chain that uses them.
//
// Threads and locks: everything here except the reception models is shared
// by the voice library's playback threads and its event thread, and must be
// used under the engine's voice lock. ProcessReceivedVoice neither allocates
// nor blocks nor logs, so it may run on the audio path with the lock held.

#include <cstdint>

#include "radiofx/dropout_generator.h"
#include "radiofx/radio_filters.h"
#include "radiofx/reception_model.h"
#include "radiofx/sound_tables.h"
#include "radiofx/talkers_map.h"

constexpr int FX_RADIO_COUNT = 3;  // 0 UHF, 1 VHF, 2 GUARD
constexpr int FX_UHF = 0;

// The settings the chain reads (the main window's members).
struct ReceiveSettings {
    bool loudness = false;      // "loudness": compress and normalise
    bool noEffects = false;     // "nofx": no static, no drop-outs
    bool hoppingNoise = false;  // "quick": frequency-hopping noise on UHF
    bool selfBlock = false;     // "selfblock": blocking tone while transmitting over an earlier talker
    int32_t fuzzCount = 0;      // "fuzz": 0, or 1..15
};

// One received block of a remote talker, as the voice library delivers it.
struct ReceivedBlock {
    int radio = 0;              // 0 UHF, 1 VHF, 2 GUARD
    uint16_t clientId = 0;      // the talker
    uint16_t ownClientId = 0;   // the player's own client on that radio
    int32_t attenuation = 0;    // from CalculateAttenuation, 0..-40 dB
    uint64_t nowMs = 0;         // monotonic milliseconds, for a new talker's entry
    int16_t* samples = nullptr; // mono 16-bit at 48 kHz, edited in place; owned by the caller
    int32_t count = 0;
};

// The talkers a block took out of its radio's map, for the caller to log
// once the lock is released.
struct TalkersLeft {
    uint16_t silent[TalkersMap::CAPACITY] = {};  // no block for SILENT_MS
    int silentCount = 0;
    bool outOfReach = false;  // the block's own talker, now out of reach
};

class RadioFx {
public:
    // Designs the filters; tables are empty until MakeStartTables and
    // SetHumAndHiss, and the chain skips every table not yet made.
    RadioFx();

    SoundTables tables;
    TalkersMap talkers[FX_RADIO_COUNT];
    const ReceptionModel vhfModel = VhfModel();  // radio 1
    const ReceptionModel uhfModel = UhfModel();  // radios 0 and 2

    // Redesigns the filters (always the same coefficients); states are kept.
    void DesignFilters();

    // The received-voice chain: silent talkers leave, silence out of reach,
    // talker entry, collisions (of talkers heard) and self-block, loudness,
    // static and drop-outs, distance gain, band-pass, band-stop, overdrive,
    // hiss, hum and hopping noise. A radio index outside 0..2 leaves the
    // block untouched.
    TalkersLeft ProcessReceivedVoice(const ReceivedBlock& block, const ReceiveSettings& settings);

private:
    RadioFilterDesign filterDesign;
    RadioFilterState filterState[FX_RADIO_COUNT];
    DropoutGenerator dropouts;
};
