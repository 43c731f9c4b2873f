#pragma once
// The "file" sound mode, for tests, bots and recording. A device is a
// folder: its capture device reads DIR/capture.wav (looped; silence when
// absent) and its playback device writes everything it plays, silence
// included, to DIR/playback.wav, both at real-time pace. The folder named by
// ZELM_AUDIO_DIR is the mode's one listed and default device; any other
// existing folder may be opened by its path.

#include "sound_backend.h"

namespace voicelib {

class Reporter;

class FileBackend : public SoundBackend {
public:
    static constexpr const char* kMode = "file";

    // folder: the default device, "" for none.
    FileBackend(std::string folder, const Reporter& log);

    const std::string& mode() const override { return mode_; }
    std::vector<DeviceInfo> devices(Direction direction) override;
    unsigned defaultDevice(Direction direction, DeviceInfo& device) override;
    unsigned open(Direction direction, const std::string& id, BlockPump& pump, std::unique_ptr<DeviceStream>& stream,
                  std::string& why) override;

private:
    const std::string mode_ = kMode;
    const std::string folder_;
    const Reporter& log_;
};

}  // namespace voicelib
