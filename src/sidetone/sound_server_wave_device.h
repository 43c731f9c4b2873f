#pragma once
// The wave sidetone's output on a sound server: a playback stream to the
// device the player chose for the radios (the server's default until one is
// chosen, or while the chosen one is not there). The stream lives on the
// queue's thread; a choice made on the GUI thread is taken up before the
// next block. Blocks go out at the pace they play. While the server does
// not answer they are dropped at that pace, and it is tried again now and
// then.

#include "sidetone/queued_wave_device.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sidetone {

// One playback stream of 16-bit mono 48 kHz sound on a server.
class SoundServerStream {
public:
    virtual ~SoundServerStream() = default;
    // Queues the sound at once; the caller keeps the pace. False once the
    // server or the stream has gone.
    virtual bool Write(const char* data, uint32_t bytes) = 0;
};

// Opens a stream on the device of the voice library's name ("" for the
// server's default); null when the server does not answer.
using OpenSoundServerStream = std::function<std::unique_ptr<SoundServerStream>(const std::string& device)>;

class SoundServerWaveDevice : public QueuedWaveDevice {
public:
    explicit SoundServerWaveDevice(OpenSoundServerStream open) : open_(std::move(open)) {}
    void ChooseOutput(const std::string& device) override;

protected:
    bool Start() override;
    void Play(const char* data, uint32_t bytes) override;
    void Stop() override;

private:
    bool Open(const std::string& device);

    const OpenSoundServerStream open_;
    std::mutex mutex_;  // guards the choice
    std::string chosen_;
    bool changed_ = false;
    // The queue's thread (Start and Stop before and after it runs).
    std::unique_ptr<SoundServerStream> stream_;
    std::string device_;         // the output the stream was opened for
    Clock::time_point retryAt_;  // the next attempt while the server is away
};

}  // namespace sidetone
