/*
 * Builds the sound tables of the received-voice chain. MakeStartTables makes four tables once:
 * pink dropout noise and white static are generated, and the blocking and hop sounds are loaded
 * from WAV files. The hum and hiss tables are made apart by BuildHumAndHiss, so their levels can
 * follow the settings, and are then moved in by SetHumAndHiss. Each noise table gets its own seed.
 */
#include "radiofx/sound_tables.h"

#include <cmath>

#include "radiofx/wav_reader.h"

namespace {

// Distinct seeds so that the noise tables are not copies of one another.
constexpr uint32_t DROPOUT_SEED = 0x2545F491u;
constexpr uint32_t STATIC_SEED = 0x9E3779B9u;
constexpr uint32_t HISS_SEED = 0x6C8E9CF5u;

// Shifts the setting down by 33 dB and turns it into an amplitude: the default hiss of -4 dB gives
// 10^(-37/20), about 0.0141; the default hum of -5 dB gives about 0.0126.
float TableLevel(int32_t db) {
    return static_cast<float>(std::pow(10.0, (db - 33) / 20.0));
}

}  // namespace

HumAndHiss BuildHumAndHiss(int32_t humLevelDb, int32_t hissLevelDb) {
    HumAndHiss tables;
    tables.humSample = std::make_unique<sample>(TableLevel(humLevelDb));
    // Must be set before fillSine, which takes the table length from it: 48000 / 400 gives 120
    // values.
    tables.humSample->toneFrequency = 400.0f;
    tables.humSample->fillSine();
    tables.hissSample = std::make_unique<sample>(TableLevel(hissLevelDb));
    tables.hissSample->fillNoise(false, HISS_SEED);
    return tables;
}

std::vector<std::string> SoundTables::MakeStartTables(const std::string& blockingPath, const std::string& hopPath) {
    std::vector<std::string> refused;
    std::string why;
    dropoutNoise = std::make_unique<sample>(0.1f);
    dropoutNoise->fillNoise(true, DROPOUT_SEED);
    // The same `why` serves both loads; ReadSoundFile clears it first, so a message about the
    // blocking file never reaches the hop-noise check.
    blockingSound = SampleFromWavFile(blockingPath.c_str(), 0.5f, why);
    if (!why.empty())
        refused.push_back(blockingPath + ": " + why);
    staticNoise = std::make_unique<sample_static>(STATIC_SEED);
    hopNoise = SampleFromWavFile(hopPath.c_str(), 0.9f, why);
    if (!why.empty())
        refused.push_back(hopPath + ": " + why);
    return refused;
}

// Each assignment destroys the table it replaces and leaves the argument's pointer null.
void SoundTables::SetHumAndHiss(HumAndHiss&& tables) {
    humSample = std::move(tables.humSample);
    hissSample = std::move(tables.hissSample);
}
