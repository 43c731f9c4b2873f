#pragma once
// PipeWire's own devices as the sound mode "PipeWire": its sink and source
// nodes under the descriptions the desktop's sound settings show (the same
// names and ids as in the "PulseAudio" mode through PipeWire's pulse
// server), the session's defaults as the mode's default devices, and
// streams in the graph's own cycle (pipewire_stream.h), without the pulse
// server's queue in between. The server's life is followed as in the
// "PulseAudio" mode (pipewire_server.h).

#include <memory>

#include "pipewire_server.h"
#include "sound_backend.h"

namespace voicelib {

class Reporter;

class PipeWireBackend : public SoundBackend {
public:
    static constexpr const char* kMode = "PipeWire";

    // Null when PipeWire does not answer now, or has no audio device: the
    // desktop's sound then runs on another server.
    static std::unique_ptr<PipeWireBackend> start(const Reporter& log);

    const std::string& mode() const override { return mode_; }
    std::vector<DeviceInfo> devices(Direction direction) override;
    unsigned defaultDevice(Direction direction, DeviceInfo& device) override;
    unsigned open(Direction direction, const std::string& id, BlockPump& pump, std::unique_ptr<DeviceStream>& stream,
                  std::string& why) override;
    bool serverAway() const override;

private:
    explicit PipeWireBackend(std::unique_ptr<PipeWireServer> server) : server_(std::move(server)) {}
    const std::string mode_ = kMode;
    std::unique_ptr<PipeWireServer> server_;
};

}  // namespace voicelib
