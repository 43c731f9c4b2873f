#include "sound_system.h"

#include <algorithm>

namespace voicelib {

namespace {
// What PortAudio offers on Linux when it cannot even start: the mode then
// exists with no devices, so that opening fails with a clear code.
constexpr const char* kFallbackMode = "ALSA";
}  // namespace

SoundSystem::SoundSystem(const VoiceEvents& events, std::string fileFolder)
    : log_(0, events), files_(fileFolder, log_), filesByDefault_(!fileFolder.empty()) {}

SoundSystem::~SoundSystem() = default;

void SoundSystem::startPortAudio() {
    if (portAudioTried_) return;
    portAudioTried_ = true;
    portAudio_ = PortAudioHost::start(log_);
}

void SoundSystem::startPulse() {
    if (pulseTried_) return;
    pulseTried_ = true;
    pulse_ = PulseBackend::start(log_);
}

void SoundSystem::startPipeWire() {
    if (pipeWireTried_) return;
    pipeWireTried_ = true;
    pipeWire_ = PipeWireBackend::start(log_);
}

std::string SoundSystem::defaultMode() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (filesByDefault_) return files_.mode();
    // The sound server knows the desktop's devices by name; PortAudio is for
    // machines without one. PipeWire's own streams skip its pulse server's
    // queue.
    startPipeWire();
    if (pipeWire_) return pipeWire_->mode();
    startPulse();
    if (pulse_) return pulse_->mode();
    startPortAudio();
    return portAudio_ && !portAudio_->defaultMode().empty() ? portAudio_->defaultMode() : kFallbackMode;
}

SoundBackend* SoundSystem::findBackend(const std::string& mode) {
    if (mode == files_.mode()) return &files_;
    if (mode == PipeWireBackend::kMode) {
        startPipeWire();
        return pipeWire_.get();
    }
    if (mode == PulseBackend::kMode) {
        startPulse();
        return pulse_.get();
    }
    startPortAudio();
    if (!portAudio_) return nullptr;
    for (const auto& backend : portAudio_->backends()) {
        if (backend->mode() == mode) return backend.get();
    }
    return nullptr;
}

unsigned SoundSystem::backend(const char* mode, SoundBackend*& out) {
    const std::string name = mode && *mode ? mode : defaultMode();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    SoundBackend* found = findBackend(name);
    if (!found) return name == kFallbackMode ? VOICE_ERR_NO_DEVICE : VOICE_ERR_INVALID_MODE;
    out = found;
    return VOICE_OK;
}

unsigned SoundSystem::acquire(Direction direction, const char* mode, const char* device,
                              std::shared_ptr<SharedStream>& out) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    SoundBackend* backend = nullptr;
    const unsigned found = this->backend(mode, backend);
    if (found != VOICE_OK) return found;
    std::string id = device ? device : "";
    if (id.empty()) {
        DeviceInfo fallback;
        const unsigned code = backend->defaultDevice(direction, fallback);
        // With its server away the mode opens "whatever the default is" once it is back.
        if (code != VOICE_OK && !backend->serverAway()) return code;
        id = fallback.id;
    }
    streams_.erase(std::remove_if(streams_.begin(), streams_.end(), [](const auto& s) { return s.expired(); }),
                   streams_.end());
    for (const auto& weak : streams_) {
        std::shared_ptr<SharedStream> stream = weak.lock();
        if (stream && stream->direction() == direction && stream->mode() == backend->mode() && stream->id() == id) {
            if (direction == Direction::Playback) lastPlayback_ = stream;
            out = std::move(stream);
            return VOICE_OK;
        }
    }
    // Stopped under the lock too, so that a new stream of the same device
    // cannot start while the old one still holds it.
    std::shared_ptr<SharedStream> stream(new SharedStream(direction, backend->mode(), id), [this](SharedStream* s) {
        std::lock_guard<std::recursive_mutex> stopping(mutex_);
        delete s;
    });
    std::string why;
    const unsigned started = stream->start(*backend, why);
    if (started != VOICE_OK) {
        log_.log(VOICE_LOG_WARNING, "%s", why.c_str());
        return started;
    }
    streams_.push_back(stream);
    if (direction == Direction::Playback) lastPlayback_ = stream;
    out = std::move(stream);
    return VOICE_OK;
}

unsigned SoundSystem::acquireForSounds(std::shared_ptr<SharedStream>& out) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (std::shared_ptr<SharedStream> voice = lastPlayback_.lock()) {
        out = std::move(voice);
        return VOICE_OK;
    }
    return acquire(Direction::Playback, nullptr, nullptr, out);
}

}  // namespace voicelib
