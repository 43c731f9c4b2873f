#pragma once
// The six sound tables of the received-voice chain, shared by the three
// radios. A null table is skipped by the chain, never dereferenced; an empty
// one (missing file) plays nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "radiofx/sample.h"

// The two tables whose levels are settings ("hum-level", "hiss-level").
struct HumAndHiss {
    std::unique_ptr<sample> humSample;   // one period of 400 Hz, 120 values
    std::unique_ptr<sample> hissSample;  // 2 s of white noise
};

// Builds the hum and hiss tables at 10^((dB - 33) / 20). Allocates: call it
// outside the voice lock, then hand the result to SoundTables::SetHumAndHiss.
HumAndHiss BuildHumAndHiss(int32_t humLevelDb, int32_t hissLevelDb);

constexpr const char* BLOCKING_SOUND_FILE = "mic_block-48kHz.wav";
constexpr const char* HOP_NOISE_FILE = "HQ-noise-48kHz.wav";

struct SoundTables {
    std::unique_ptr<sample> dropoutNoise;         // pink noise, level 0.1
    std::unique_ptr<sample> blockingSound;        // "mic_block-48kHz.wav", level 0.5
    std::unique_ptr<sample> hopNoise;             // "HQ-noise-48kHz.wav", level 0.9
    std::unique_ptr<sample_static> staticNoise;   // white noise, level 0.7
    std::unique_ptr<sample> hissSample;           // null until SetHumAndHiss
    std::unique_ptr<sample> humSample;            // null until SetHumAndHiss

    // Makes the first four tables: two generated, two loaded from the files
    // at the given paths (BLOCKING_SOUND_FILE and HOP_NOISE_FILE, as found).
    // Allocates and reads files: call before any voice is processed. Gives
    // a line ("path: why") for each file that could not be used; its table
    // is empty.
    std::vector<std::string> MakeStartTables(const std::string& blockingPath, const std::string& hopPath);

    // Takes the hum and hiss tables. Cheap (two pointer moves): call under
    // the voice lock when voice may already be processed.
    void SetHumAndHiss(HumAndHiss&& tables);
};
