/*
 * Opens, attaches and closes the sound devices of one handler and parses its audio settings.
 * Opening takes a shared stream from the SoundSystem. Playback attaches the receiver at once,
 * while capture waits for activateCapture to attach the transmitter. Closing undoes these steps in
 * reverse: detach, clear the waker, then drop the stream. The system reference is dropped only
 * once neither device is open. The device calls hold mutex_, while the setting calls go straight
 * to the transmitter or receiver without it.
 */
#include "handler_audio.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace voicelib {

namespace {

// Quieter than -100 dB is silence to 16-bit sound; louder than +30 dB
// is a mistake.
constexpr double kMinGainDb = -100.0;
constexpr double kMaxGainDb = 30.0;

// Only the exact lowercase words are accepted; "True" or "1" is refused.
bool parseSwitch(const char* text, bool& on) {
    if (std::strcmp(text, "true") == 0) {
        on = true;
    } else if (std::strcmp(text, "false") == 0) {
        on = false;
    } else {
        return false;
    }
    return true;
}

bool parseEar(const char* text, Ear& ear) {
    if (std::strcmp(text, "both") == 0) {
        ear = Ear::Both;
    } else if (std::strcmp(text, "left") == 0) {
        ear = Ear::Left;
    } else if (std::strcmp(text, "right") == 0) {
        ear = Ear::Right;
    } else {
        return false;
    }
    return true;
}

// Decimal with a point whatever the process locale, as the engine writes it.
bool parseDecibels(const char* text, double& db) {
    const char* end = text + std::strlen(text);
    const auto parsed = std::from_chars(text, end, db);
    // The whole text must be the number. "nan" fails both range comparisons, and "inf" falls
    // outside the range.
    return parsed.ec == std::errc() && parsed.ptr == end && db >= kMinGainDb && db <= kMaxGainDb;
}

}  // namespace

unsigned HandlerAudio::openCapture(const std::shared_ptr<SoundSystem>& system, const char* mode, const char* device) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (capture_) return VOICE_ERR_DEVICE_ALREADY_OPEN;
    if (!valid()) return VOICE_ERR_INTERNAL;
    const unsigned code = system->acquire(Direction::Capture, mode, device, capture_);
    // system_ is kept only on success, so a failed open leaves it as it was.
    if (code == VOICE_OK) system_ = system;
    return code;
}

unsigned HandlerAudio::openPlayback(const std::shared_ptr<SoundSystem>& system, const char* mode,
                                    const char* device) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playback_) return VOICE_ERR_DEVICE_ALREADY_OPEN;
    if (!valid()) return VOICE_ERR_INTERNAL;
    const unsigned code = system->acquire(Direction::Playback, mode, device, playback_);
    if (code != VOICE_OK) return code;
    system_ = system;
    // Listening is switched on before attaching and switched back off if attaching fails, which
    // leaves playback_ empty.
    receiver_.setListening(true);
    if (!playback_->attach(receiver_)) {
        receiver_.setListening(false);
        playback_.reset();
        return VOICE_ERR_DEVICE_FAILED;
    }
    // The waker is set only after attaching has succeeded.
    receiver_.setWaker(playback_->waker());
    return VOICE_OK;
}

unsigned HandlerAudio::activateCapture() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!capture_) return VOICE_ERR_DEVICE_NOT_OPEN;
    if (captureActive_) return VOICE_OK_NO_CHANGE;
    // On failure captureActive_ stays false, so a later call may try again.
    if (!capture_->attach(transmitter_)) return VOICE_ERR_DEVICE_FAILED;
    transmitter_.setWaker(capture_->waker());
    captureActive_ = true;
    return VOICE_OK;
}

unsigned HandlerAudio::deactivateCapture() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!captureActive_) return VOICE_OK_NO_CHANGE;
    // Ends any transmission under way with a terminator.
    detachTransmitter();
    return VOICE_OK;
}

unsigned HandlerAudio::closeCapture() {
    std::lock_guard<std::mutex> lock(mutex_);
    closeCaptureLocked();
    // Drops the system only if playback is also closed.
    releaseSystemIfUnused();
    return VOICE_OK;
}

unsigned HandlerAudio::closePlayback() {
    std::lock_guard<std::mutex> lock(mutex_);
    closePlaybackLocked();
    releaseSystemIfUnused();
    return VOICE_OK;
}

void HandlerAudio::closeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    closeCaptureLocked();
    closePlaybackLocked();
    releaseSystemIfUnused();
}

void HandlerAudio::closeCaptureLocked() {
    if (!capture_) return;
    // An opened capture that was never activated has nothing attached, so only the stream is
    // dropped.
    if (captureActive_) detachTransmitter();
    capture_.reset();
}

void HandlerAudio::detachTransmitter() {
    capture_->detach(transmitter_);
    transmitter_.setWaker(nullptr);
    // finish runs after detaching, when the capture thread can no longer reach the transmitter.
    transmitter_.finish();
    captureActive_ = false;
}

void HandlerAudio::closePlaybackLocked() {
    if (!playback_) return;
    playback_->detach(receiver_);
    receiver_.setWaker(nullptr);
    // Reverses openPlayback step by step.
    receiver_.setListening(false);
    playback_.reset();
}

void HandlerAudio::releaseSystemIfUnused() {
    // The streams belong to the system, so it is kept while either stream is held.
    if (!capture_ && !playback_) system_.reset();
}

unsigned HandlerAudio::setPreProcessorValue(const char* name, const char* value) {
    bool on = false;
    const bool isAgc = std::strcmp(name, "agc") == 0;
    // Unknown names are refused before the value is looked at, so a bad name wins over a bad
    // value.
    if (!isAgc && std::strcmp(name, "vad") != 0) return VOICE_ERR_INVALID_PROPERTY;
    if (!parseSwitch(value, on)) return VOICE_ERR_INVALID_ARGUMENT;
    if (isAgc) {
        transmitter_.setAgc(on);
    } else {
        transmitter_.setVad(on);
    }
    return VOICE_OK;
}

unsigned HandlerAudio::setPlaybackValue(const char* name, const char* value) {
    if (std::strcmp(name, "ear") == 0) {
        Ear ear;
        if (!parseEar(value, ear)) return VOICE_ERR_INVALID_ARGUMENT;
        receiver_.setEar(ear);
        return VOICE_OK;
    }
    if (std::strcmp(name, "volume_modifier") != 0) return VOICE_ERR_INVALID_PROPERTY;
    double db = 0;
    if (!parseDecibels(value, db)) return VOICE_ERR_INVALID_ARGUMENT;
    // Converts dB to an amplitude factor: -6 dB gives 10^-0.3 ≈ 0.501, and +30 dB gives about
    // 31.6.
    receiver_.setGain(static_cast<float>(std::pow(10.0, db / 20.0)));
    return VOICE_OK;
}

}  // namespace voicelib
