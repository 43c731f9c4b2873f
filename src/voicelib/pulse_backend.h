#pragma once
// The sound server's devices (PulseAudio, or PipeWire's pulse server) as the
// sound mode "PulseAudio": its sinks and sources (not the sinks' monitors)
// under the descriptions the desktop's sound settings show, the server's
// defaults as the mode's default devices, and streams with 10 ms blocks and
// a few blocks of buffer. A device's id is the server's name for it.
//
// A device that goes away while a stream uses it is logged, and the stream
// goes on with the server's default device; when the device comes back the
// stream returns to it. All streams run on one thread of the server
// connection's own.

#include <memory>

#include "sound_backend.h"

namespace voicelib {

class Reporter;

class PulseBackend : public SoundBackend {
public:
    static constexpr const char* kMode = "PulseAudio";

    // Null when no server answers (none is started to find out).
    static std::unique_ptr<PulseBackend> start(const Reporter& log);
    ~PulseBackend() override;  // every stream must be closed before
    PulseBackend(const PulseBackend&) = delete;
    PulseBackend& operator=(const PulseBackend&) = delete;

    const std::string& mode() const override { return mode_; }
    std::vector<DeviceInfo> devices(Direction direction) override;
    unsigned defaultDevice(Direction direction, DeviceInfo& device) override;
    unsigned open(Direction direction, const std::string& id, BlockPump& pump, std::unique_ptr<DeviceStream>& stream,
                  std::string& why) override;

    struct Server;

private:
    explicit PulseBackend(std::unique_ptr<Server> server);
    const std::string mode_ = kMode;
    std::unique_ptr<Server> server_;
};

}  // namespace voicelib
