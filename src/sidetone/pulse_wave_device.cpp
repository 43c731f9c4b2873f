/*
 * Sends the wave sidetone's blocks, on the queue's thread, into a playback stream opened on a
 * PulseConnection. ChooseOutput records the player's choice under mutex_ and marks it changed.
 * Start opens on that choice before the thread runs. Play reopens when a new choice is marked or,
 * while no connection is held, once retryAt_ has passed. Each Play waits out the block's playing
 * time, so pacing stays the same whether the block reached the server or was dropped.
 */
#include "sidetone/pulse_wave_device.h"

#include "sidetone/playback_device_names.h"

#include <vector>

namespace sidetone {

namespace {

// One of the player's blocks: the first block starts the sound at once.
constexpr uint32_t kBufferBytes = 8192;
// 16-bit mono at 48 kHz; an 8192-byte block lasts 8192 * 1000000 / 96000 = 85333 µs.
constexpr uint32_t kBytesPerSecond = 48000 * 2;
constexpr auto kRetry = std::chrono::seconds(2);

}  // namespace

void PulseWaveDevice::ChooseOutput(const std::string& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    chosen_ = device;
    changed_ = true;
}

bool PulseWaveDevice::Start() {
    std::string device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device = chosen_;
        changed_ = false;
    }
    return Open(device);
}

bool PulseWaveDevice::Open(const std::string& device) {
    // The old stream goes first, so a failed open leaves no connection and Play's retry path takes
    // over.
    connection_.reset();
    device_ = device;
    int error = 0;
    std::shared_ptr<PulseConnection> connection = PulseConnection::Connect(error);
    if (!connection)
        return false;
    std::vector<PulseSink> sinks;
    std::string defaultSink;
    const PulseSink* sink = nullptr;
    // With no choice, or when the sink list or default sink cannot be read, sink stays null and
    // the stream opens on the server's default.
    if (!device.empty() && connection->ListSinks(sinks) == 0 && connection->DefaultSinkName(defaultSink) == 0)
        sink = SinkOf(device, sinks, defaultSink);
    if (connection->OpenPlayback(sink ? sink->name : "", kBufferBytes) != 0)
        return false;
    connection_ = std::move(connection);
    return true;
}

void PulseWaveDevice::Play(const char* data, uint32_t bytes) {
    const Clock::time_point start = Clock::now();
    bool changed = false;
    std::string device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(changed, changed_);
        device = changed ? chosen_ : device_;
    }
    if ((changed || (!connection_ && start >= retryAt_)) && !Open(device))
        retryAt_ = start + kRetry;
    // The server went: what it would have played is dropped.
    if (connection_ && connection_->WritePlayback(data, bytes) != 0) {
        connection_.reset();
        retryAt_ = start + kRetry;
    }
    // Heard at the pace it plays: the server holds about one block.
    WaitUntil(start + std::chrono::microseconds(uint64_t(bytes) * 1000000 / kBytesPerSecond));
}

void PulseWaveDevice::Stop() {
    connection_.reset();
}

}  // namespace sidetone
