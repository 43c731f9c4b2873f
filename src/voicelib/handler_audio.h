#pragma once
// The sound side of one server connection handler: its transmit and
// receive paths, the devices they are attached to and their settings.
// Callers' threads open, close and configure under mutex_; the paths
// themselves run on the devices' threads and the connection thread.

#include <memory>
#include <mutex>

#include "receiver.h"
#include "sound_system.h"
#include "transmitter.h"

namespace voicelib {

class HandlerAudio {
public:
    HandlerAudio(const Reporter& reporter, int wakeFd) : transmitter_(reporter, wakeFd), receiver_(reporter) {}
    ~HandlerAudio() { closeAll(); }
    HandlerAudio(const HandlerAudio&) = delete;
    HandlerAudio& operator=(const HandlerAudio&) = delete;

    bool valid() const { return transmitter_.valid() && receiver_.valid(); }
    Transmitter& transmitter() { return transmitter_; }
    Receiver& receiver() { return receiver_; }

    unsigned openCapture(const std::shared_ptr<SoundSystem>& system, const char* mode, const char* device);
    unsigned openPlayback(const std::shared_ptr<SoundSystem>& system, const char* mode, const char* device);
    unsigned closeCapture();
    unsigned closePlayback();
    // Attaches the transmit path to the open capture device, and takes it
    // off again (a transmission going on ends with a terminator).
    unsigned activateCapture();
    unsigned deactivateCapture();
    void closeAll();

    // "agc" and "vad": "true" or "false".
    unsigned setPreProcessorValue(const char* name, const char* value);
    // "volume_modifier": a gain in dB, such as "-6.0"; "ear": "both", "left"
    // or "right".
    unsigned setPlaybackValue(const char* name, const char* value);

private:
    void closeCaptureLocked();
    // The capture thread no longer sees the transmit path once this returns.
    void detachTransmitter();
    void closePlaybackLocked();
    void releaseSystemIfUnused();

    std::mutex mutex_;
    // Kept while a device is open: the streams belong to it.
    std::shared_ptr<SoundSystem> system_;
    std::shared_ptr<SharedStream> capture_;
    std::shared_ptr<SharedStream> playback_;
    bool captureActive_ = false;
    Transmitter transmitter_;
    Receiver receiver_;
};

}  // namespace voicelib
