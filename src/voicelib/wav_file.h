#pragma once
// WAV files: reading sounds (capture files, cues) into our format, and
// writing the playback file whose header stays valid while it grows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace voicelib {

constexpr std::size_t kWavHeaderSize = 44;

// Reads a 16-bit PCM WAV file of one or two channels at any rate into mono
// 48 kHz samples (channels averaged, rate converted linearly). False with
// why filled when the file is missing or of another kind.
bool readWavFile(const std::string& path, std::vector<int16_t>& samples, std::string& why);

// The 44-byte header of a 16-bit 48 kHz file of `channels` (1 or 2) with
// dataBytes of samples.
void makeWavHeader(uint32_t dataBytes, uint8_t out[kWavHeaderSize], int channels = 1);

// Appends samples to a new mono file. The header is written first and
// rewritten by updateHeader, and always counts only data already written, so
// a reader finds a valid file at every moment. Used by one thread.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path);
    bool append(const int16_t* samples, std::size_t count);
    bool updateHeader();
    // From now on the file is stereo: what it holds becomes the same sound
    // in both channels, and appends give interleaved pairs.
    bool makeStereo();
    int channels() const { return channels_; }
    // Rewrites the header and closes the file.
    void close();

private:
    int fd_ = -1;
    uint64_t dataBytes_ = 0;
    int channels_ = 1;
};

}  // namespace voicelib
