/*
 * Sends queued blocks into a SoundServerStream made by the open_ function. The stream is reopened
 * when ChooseOutput marks a new choice or, after a lost stream, once retryAt_ has passed. Each
 * Play then waits the block's playing time at 96000 bytes a second, so pacing holds even when
 * blocks are dropped.
 */
#include "sidetone/sound_server_wave_device.h"

namespace sidetone {

namespace {

constexpr uint32_t kBytesPerSecond = 48000 * 2;
constexpr auto kRetry = std::chrono::seconds(2);

}  // namespace

void SoundServerWaveDevice::ChooseOutput(const std::string& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    chosen_ = device;
    changed_ = true;
}

bool SoundServerWaveDevice::Start() {
    std::string device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device = chosen_;
        changed_ = false;
    }
    return Open(device);
}

bool SoundServerWaveDevice::Open(const std::string& device) {
    stream_.reset();
    device_ = device;
    stream_ = open_(device);
    return stream_ != nullptr;
}

void SoundServerWaveDevice::Play(const char* data, uint32_t bytes) {
    const Clock::time_point start = Clock::now();
    bool changed = false;
    std::string device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Clearing changed_ while reading chosen_ under the same lock means a choice made
        // mid-block is picked up once, on the next Play.
        std::swap(changed, changed_);
        device = changed ? chosen_ : device_;
    }
    if ((changed || (!stream_ && start >= retryAt_)) && !Open(device))
        retryAt_ = start + kRetry;
    // The server went: what it would have played is dropped.
    if (stream_ && !stream_->Write(data, bytes)) {
        stream_.reset();
        retryAt_ = start + kRetry;
    }
    // Heard at the pace it plays: the server holds about one block.
    WaitUntil(start + std::chrono::microseconds(uint64_t(bytes) * 1000000 / kBytesPerSecond));
}

void SoundServerWaveDevice::Stop() {
    stream_.reset();
}

}  // namespace sidetone
