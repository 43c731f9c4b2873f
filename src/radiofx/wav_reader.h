#pragma once
// Reading 16-bit PCM WAV files into sound tables. The file is walked chunk by
// chunk ("fmt " and "data" may be preceded or separated by other chunks);
// every field read is checked against the file's size, so a truncated or
// lying header gives "not a WAV file", never a read beyond the bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "radiofx/sample.h"

struct WavPcm16 {
    const uint8_t* frames = nullptr;  // little-endian 16-bit values, interleaved
    uint32_t frameCount = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
};

// Finds the format and the data of a 16-bit PCM WAV image. Writes `out`
// (pointing into `bytes`) and returns true only for a well-formed file.
bool ParseWav16(const uint8_t* bytes, size_t size, WavPcm16* out);

// A table from a WAV image: the first channel of a 48000 Hz file, each value
// times `level`; an empty table for anything else. A table is never resampled.
std::unique_ptr<sample> SampleFromWav(const uint8_t* bytes, size_t size, float level);

// Reads a whole sound file: a regular file of at most 64 MiB, opened without
// waiting (a FIFO or a device put in its place is refused at once). False
// with `why` ("not a regular file") otherwise; `why` is empty when there is
// no such file.
bool ReadSoundFile(const char* path, std::vector<uint8_t>& bytes, std::string& why);

// A table from a file; an empty table when it cannot be read, with `why`
// unless there is no such file.
std::unique_ptr<sample> SampleFromWavFile(const char* path, float level, std::string& why);
