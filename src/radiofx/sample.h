#pragma once
// Sound tables: 16-bit mono values at 48000 Hz, played in a loop one value
// per voice sample. A table is made once (loaded or generated) and then only
// its play position changes; calls that play the same table must be
// serialised by the caller (the engine's voice lock). Playing never
// allocates. An empty table (length 0) leaves every buffer unchanged.

#include <cstdint>
#include <vector>

class sample {
public:
    static constexpr float SAMPLE_RATE = 48000.0f;
    static constexpr float FULL_SCALE = 32765.0f;   // generated tables' amplitude
    static constexpr int32_t NOISE_LENGTH = 96000;  // 2 s of generated noise

    // An empty table with the given level, filled by one of the fill calls.
    explicit sample(float level);
    virtual ~sample() = default;
    sample(const sample&) = delete;
    sample& operator=(const sample&) = delete;

    int32_t length = 0;
    float sampleRate = SAMPLE_RATE;
    float toneFrequency = 0.0f;
    float amplitude = FULL_SCALE;
    float level;
    int32_t position = 0;

    const std::vector<int16_t>& Data() const { return data; }

    // NOISE_LENGTH values of white (pink false) or pink noise, spanning about
    // +-level x 32765 (white) or +-0.75 x level x 32765 (pink).
    void fillNoise(bool pink, uint32_t seed);
    // One period of a sine of toneFrequency: length = floor(48000 / toneFrequency).
    void fillSine();
    // count values of source, one every stride values, times level.
    void setFromPcm(const int16_t* source, int32_t count, int32_t stride);

    // Overwrites count buffer values with the table's next values.
    void copyTo(int16_t* buffer, int32_t count);
    // Mixes the table's next count values into the buffer; `strength` (the
    // signal's attenuation in dB) is used by sample_static only.
    virtual void mix(int16_t* buffer, int32_t count, int32_t strength);

protected:
    // Takes up to `wanted` values in a row from the position (wrapping at
    // length first) and returns how many; they end at data[position - 1].
    // Only for length > 0.
    int32_t TakeRun(int32_t wanted);

private:
    std::vector<int16_t> data;
};

// Static that follows the voice waveform: heard where the voice is positive
// and loud, growing as the signal weakens. White noise at level 0.7.
class sample_static : public sample {
public:
    explicit sample_static(uint32_t seed);
    void mix(int16_t* buffer, int32_t count, int32_t strength) override;
};

