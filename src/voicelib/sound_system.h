#pragma once
// The library's sound modes and running devices, process-wide. Handlers and
// the sound player acquire a device's stream here; a device runs while
// anyone holds its stream, and one stream serves everyone who opened it.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file_backend.h"
#include "pipewire_backend.h"
#include "portaudio_backend.h"
#include "pulse_backend.h"
#include "reporter.h"
#include "shared_stream.h"
#include "sound_player.h"

namespace voicelib {

class SoundSystem {
public:
    // fileFolder: the default device of the file mode (ZELM_AUDIO_DIR), which
    // then is the default mode; "" for real devices.
    SoundSystem(const VoiceEvents& events, std::string fileFolder);
    // Every stream must have been released.
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    const Reporter& log() const { return log_; }
    SoundPlayer& player() { return player_; }
    std::string defaultMode();
    // The backend of mode (null or "" = the default mode), or
    // VOICE_ERR_INVALID_MODE.
    unsigned backend(const char* mode, SoundBackend*& out);
    // The stream of a device (null or "" = the mode's default), started when
    // none runs yet.
    unsigned acquire(Direction direction, const char* mode, const char* device, std::shared_ptr<SharedStream>& out);
    // The stream sounds play on: the playback device last opened while it
    // still runs (the player's headset, not the desktop's speakers), else
    // the default mode's default device.
    unsigned acquireForSounds(std::shared_ptr<SharedStream>& out);

private:
    SoundBackend* findBackend(const std::string& mode);
    void startPortAudio();
    void startPulse();
    void startPipeWire();

    // Guards the members below, and is held while a stream starts or stops,
    // so that a device is never opened twice. Recursive: the last holder of
    // a stream may drop it inside acquire.
    std::recursive_mutex mutex_;
    Reporter log_;
    FileBackend files_;
    const bool filesByDefault_;
    bool portAudioTried_ = false;
    std::unique_ptr<PortAudioHost> portAudio_;
    bool pipeWireTried_ = false;
    std::unique_ptr<PipeWireBackend> pipeWire_;
    bool pulseTried_ = false;
    std::unique_ptr<PulseBackend> pulse_;
    std::vector<std::weak_ptr<SharedStream>> streams_;
    std::weak_ptr<SharedStream> lastPlayback_;
    // Last, so that it lets its device go while the rest still stands.
    SoundPlayer player_{*this};
};

}  // namespace voicelib
