#pragma once
// Real sound devices through PortAudio: one sound mode per host API it
// offers (on Linux "ALSA", and "JACK Audio Connection Kit" or "OSS" when
// present). A device's id is its name; the first device of that name opens.
// PortAudio learns the devices when started: the lists are those of that
// moment.

#include <memory>

#include "sound_backend.h"

namespace voicelib {

class Reporter;

class PortAudioHost {
public:
    // Starts PortAudio; null when it cannot start (the reason is logged).
    static std::unique_ptr<PortAudioHost> start(const Reporter& log);
    ~PortAudioHost();  // stops PortAudio; every stream must be closed before
    PortAudioHost(const PortAudioHost&) = delete;
    PortAudioHost& operator=(const PortAudioHost&) = delete;

    const std::vector<std::unique_ptr<SoundBackend>>& backends() const { return backends_; }
    // The mode of PortAudio's default host API.
    const std::string& defaultMode() const { return defaultMode_; }

private:
    PortAudioHost() = default;
    std::vector<std::unique_ptr<SoundBackend>> backends_;
    std::string defaultMode_;
};

}  // namespace voicelib
