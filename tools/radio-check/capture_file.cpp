/*
 * Writes a 16-bit mono WAV file of the given samples with lead and tail runs of silence, the
 * header sized for all three parts; it returns true only when every write and the final close
 * succeed.
 */
#include "capture_file.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "wav_file.h"

bool WriteCaptureFile(const std::string& path, const int16_t* samples, std::size_t count, std::size_t lead,
                      std::size_t tail) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    uint8_t header[voicelib::kWavHeaderSize];
    voicelib::makeWavHeader(static_cast<uint32_t>((lead + count + tail) * sizeof(int16_t)), header);
    const std::vector<int16_t> leadSilence(lead), tailSilence(tail);
    // Samples are little-endian on every machine we build for.
    const bool written = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header &&
                         std::fwrite(leadSilence.data(), sizeof(int16_t), lead, file.get()) == lead &&
                         std::fwrite(samples, sizeof(int16_t), count, file.get()) == count &&
                         std::fwrite(tailSilence.data(), sizeof(int16_t), tail, file.get()) == tail;
    // Releasing before fclose keeps the deleter from closing a second time and lets a failure to
    // flush buffered data at close turn the result false.
    return std::fclose(file.release()) == 0 && written;
}
