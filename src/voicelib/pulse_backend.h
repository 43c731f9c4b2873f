#pragma once
// The sound server's devices (PulseAudio, or PipeWire's pulse server) as the
// sound mode "PulseAudio": its sinks and sources (not the sinks' monitors)
// under the descriptions the desktop's sound settings show, the server's
// defaults as the mode's default devices, and streams with 10 ms blocks and
// about 15 ms between a block rendered and its sound (more on a sink with a
// long latency of its own, such as a Bluetooth headset's: a stream plays
// with the queue the server grants, whatever it asked for; pulse_stream.h).
// A device's id is the server's name for it; the id "" is whatever the
// server's default is.
//
// The server itself may go away (restarted, crashed) or never answer. Then
// the mode says so and keeps its streams, which play on their devices again
// once the server is back (pulse_server_connection.h). No wait on the
// server lasts longer than kAnswerTime.
//
// Playback streams run on one connection to the server, capture streams on
// another, each on a thread of its own, scheduled as real-time where the
// system allows it.

#include <chrono>
#include <memory>

#include "platform/sound_server_answer_time.h"
#include "sound_backend.h"

namespace voicelib {

class PulseServerConnection;
class Reporter;

class PulseBackend : public SoundBackend {
public:
    static constexpr const char* kMode = "PulseAudio";
    static constexpr std::chrono::seconds kAnswerTime = platform::kSoundServerAnswerTime;

    // Null when no server is there (none is started to find out); a mode
    // whose server is away when one is there but does not answer in time.
    static std::unique_ptr<PulseBackend> start(const Reporter& log);
    ~PulseBackend() override;  // every stream must be closed before
    PulseBackend(const PulseBackend&) = delete;
    PulseBackend& operator=(const PulseBackend&) = delete;

    const std::string& mode() const override { return mode_; }
    std::vector<DeviceInfo> devices(Direction direction) override;
    unsigned defaultDevice(Direction direction, DeviceInfo& device) override;
    unsigned open(Direction direction, const std::string& id, BlockPump& pump, std::unique_ptr<DeviceStream>& stream,
                  std::string& why) override;
    bool serverAway() const override;

private:
    PulseBackend(std::unique_ptr<PulseServerConnection> server, std::unique_ptr<PulseServerConnection> recorder);
    const std::string mode_ = kMode;
    std::unique_ptr<PulseServerConnection> server_;    // playback, device lists, the server's status
    std::unique_ptr<PulseServerConnection> recorder_;  // capture
};

}  // namespace voicelib
