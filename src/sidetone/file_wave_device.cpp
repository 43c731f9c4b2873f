/*
 * Writes played sound blocks to a WAV file at the pace of real playback. Start truncates the file
 * and writes a header for zero bytes of data. Play appends each block, rewrites the header with
 * the new length, then waits until the block would have finished. Stop closes the file. Both
 * header sizes come from dataBytes_.
 */
#include "sidetone/file_wave_device.h"

#include <algorithm>
#include <cstring>

namespace sidetone {

namespace {

constexpr uint32_t kRate = 48000;
// At 16-bit mono, each frame is 2 bytes, which gives 96000 bytes a second.
constexpr uint32_t kBytesPerSecond = kRate * 2;
constexpr long kHeaderBytes = 44;

void PutLittleEndian(unsigned char* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

FileWaveDevice::FileWaveDevice(std::string folder) : path_(std::move(folder) + "/sidetone.wav") {}

bool FileWaveDevice::Start() {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_)
        return false;
    // Reset on each Start, since "wb" truncates the file.
    dataBytes_ = 0;
    playedUntil_ = Clock::now();
    WriteHeader();
    return true;
}

void FileWaveDevice::Play(const char* data, uint32_t bytes) {
    std::fwrite(data, 1, bytes, file_);
    dataBytes_ += bytes;
    // The header after every block (85 ms): a reader always finds it valid.
    WriteHeader();
    // A block starts when the previous one has ended, or now after a pause.
    playedUntil_ = std::max(playedUntil_, Clock::now()) + std::chrono::microseconds(uint64_t(bytes) * 1000000 /
                                                                                    kBytesPerSecond);
    // An 8192-byte block moves playedUntil_ on by 8192 * 1000000 / 96000 = 85333 µs. Blocks that
    // arrive early queue behind one another, and after a pause the count restarts from now.
    WaitUntil(playedUntil_);
}

void FileWaveDevice::Stop() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void FileWaveDevice::WriteHeader() {
    unsigned char header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    PutLittleEndian(header + 4, 36 + dataBytes_, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLittleEndian(header + 16, 16, 4);              // format chunk size
    PutLittleEndian(header + 20, 1, 2);               // PCM
    PutLittleEndian(header + 22, 1, 2);               // mono
    PutLittleEndian(header + 24, kRate, 4);
    PutLittleEndian(header + 28, kBytesPerSecond, 4);
    PutLittleEndian(header + 32, 2, 2);               // block align
    PutLittleEndian(header + 34, 16, 2);              // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLittleEndian(header + 40, dataBytes_, 4);
    // Seeks back to rewrite the header in place, then to the end so the next block appends. The
    // flush lets a reader see the new sizes at once.
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file_);
    std::fseek(file_, 0, SEEK_END);
    std::fflush(file_);
}

}  // namespace sidetone
