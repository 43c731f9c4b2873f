#pragma once
// The wave sidetone's output on the sound server: a playback stream to the
// sink of the playback device the player chose (the server's default until
// one is chosen, or while the chosen one is not there). The stream lives on
// the queue's thread; a choice made on the GUI thread is taken up before the
// next block. Blocks go out at the pace they play. While the server does
// not answer they are dropped at that pace, and it is tried again now and then.

#include "sidetone/pulse_connection.h"
#include "sidetone/queued_wave_device.h"

#include <memory>
#include <mutex>
#include <string>

namespace sidetone {

class PulseWaveDevice : public QueuedWaveDevice {
public:
    void ChooseOutput(const std::string& device) override;

protected:
    bool Start() override;
    void Play(const char* data, uint32_t bytes) override;
    void Stop() override;

private:
    // Connects and opens the stream on the chosen output; false when the
    // server does not answer.
    bool Open(const std::string& device);

    std::mutex mutex_;  // guards the choice
    std::string chosen_;
    bool changed_ = false;
    // The queue's thread (Start and Stop before and after it runs).
    std::shared_ptr<PulseConnection> connection_;
    std::string device_;       // the output the stream was opened for
    Clock::time_point retryAt_;  // the next attempt while the server is away
};

}  // namespace sidetone
