/*
 * Offers each PortAudio host API as a sound mode. start initialises PortAudio with ALSA's error
 * printing silenced and the probe's output collected, then builds one PortAudioBackend per host
 * API. A backend lists the devices of its API that have channels in the asked direction, finds a
 * device by name, and wraps it in a PortAudioStream. That stream tries channel counts until
 * PortAudio accepts one, then moves each fixed-size block between PortAudio's callback and the
 * BlockPump. The host's destructor terminates PortAudio, so every stream must be closed first.
 */
#include "portaudio_backend.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include "audio_format.h"
#include "platform/quiet_probe.h"
#include "reporter.h"
#include "sound_thread_priority.h"
#include "thread_role.h"

namespace voicelib {

namespace {

// ALSA writes to stderr about every card it probes and does not find (all
// of them on a machine without sound); what matters reaches us as
// PortAudio's error codes, which we log.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// A PortAudio stream of one device. Capture is mono where the device allows
// (else it keeps the first channel), playback stereo where it allows (so a
// radio can be heard in one ear; else the device plays the mono mix).
class PortAudioStream : public DeviceStream {
public:
    PortAudioStream(Direction direction, BlockPump& pump, const Reporter& log)
        : direction_(direction),
          pump_(pump),
          raiser_(log, direction == Direction::Capture ? "the capture stream" : "the playback stream") {}
    // Nothing to do when no open succeeded. The stream is stopped before it is closed.
    ~PortAudioStream() override {
        if (!stream_) return;
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
    }

    // Capture tries 1, 2, … up to kMaxChannels channels, and playback tries kMaxChannels down to
    // 1, so each direction gets its preferred count first. The first count PortAudio opens is
    // started, and the start's result is returned; if the start fails, stream_ stays set and the
    // destructor closes it. If every count fails, the last error is returned.
    PaError open(PaDeviceIndex device) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        PaError error = paInvalidDevice;
        const bool capture = direction_ == Direction::Capture;
        for (int tried = 0; tried < kMaxChannels; ++tried) {
            channels_ = capture ? 1 + tried : kMaxChannels - tried;
            PaStreamParameters parameters{};
            parameters.device = device;
            parameters.channelCount = channels_;
            parameters.sampleFormat = paInt16;
            parameters.suggestedLatency = capture ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
            error = Pa_OpenStream(&stream_, capture ? &parameters : nullptr, capture ? nullptr : &parameters,
                                  kSampleRate, kBlockSamples, paClipOff, &PortAudioStream::callback, this);
            if (error == paNoError) return Pa_StartStream(stream_);
        }
        stream_ = nullptr;
        return error;
    }

private:
    // Always returns paContinue, so PortAudio never ends the stream from here.
    static int callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        static_cast<PortAudioStream*>(self)->move(static_cast<const int16_t*>(input), static_cast<int16_t*>(output),
                                                  frames);
        return paContinue;
    }

    void move(const int16_t* input, int16_t* output, unsigned long frames) {
        markSoundThread();
        // Called on every callback, before the frame count is checked.
        raiser_.arrive();
        // The stream was opened with a fixed block; anything else is not ours.
        if (frames != kBlockSamples) return;
        if (direction_ == Direction::Capture) {
            // Keeps the first channel of each interleaved frame: with two channels, input samples
            // 0, 2, 4 and so on.
            for (int i = 0; i < kBlockSamples; ++i) block_[i] = input[i * channels_];
            pump_.captured(block_);
            return;
        }
        // Playback renders straight into PortAudio's output buffer, with the channel count that
        // was opened.
        pump_.render(output, channels_);
    }

    const Direction direction_;
    BlockPump& pump_;
    SoundThreadRaiser raiser_;  // outlives the stream's callbacks
    PaStream* stream_ = nullptr;
    int channels_ = 1;
    int16_t block_[kBlockSamples] = {};  // captured
};

class PortAudioBackend : public SoundBackend {
public:
    PortAudioBackend(PaHostApiIndex api, std::string mode, const Reporter& log)
        : api_(api), mode_(std::move(mode)), log_(log) {}

    const std::string& mode() const override { return mode_; }

    std::vector<DeviceInfo> devices(Direction direction) override {
        std::vector<DeviceInfo> list;
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
            // The name serves as both id and label, so two devices with the same name show up
            // twice, and open takes the first one.
            if (serves(i, direction)) list.push_back({Pa_GetDeviceInfo(i)->name, Pa_GetDeviceInfo(i)->name});
        }
        return list;
    }

    unsigned defaultDevice(Direction direction, DeviceInfo& device) override {
        const PaHostApiInfo* api = Pa_GetHostApiInfo(api_);
        // The API's own default device must still pass serves, or there is no default for that
        // direction.
        const PaDeviceIndex index = direction == Direction::Capture ? api->defaultInputDevice
                                                                    : api->defaultOutputDevice;
        if (index == paNoDevice || !serves(index, direction)) return VOICE_ERR_NO_DEVICE;
        device = {Pa_GetDeviceInfo(index)->name, Pa_GetDeviceInfo(index)->name};
        return VOICE_OK;
    }

    unsigned open(Direction direction, const std::string& id, BlockPump& pump, std::unique_ptr<DeviceStream>& stream,
                  std::string& why) override {
        PaDeviceIndex index = paNoDevice;
        // The loop stops at the first device of this API and direction whose name equals id.
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount() && index == paNoDevice; ++i) {
            if (serves(i, direction) && id == Pa_GetDeviceInfo(i)->name) index = i;
        }
        if (index == paNoDevice) {
            why = "no device \"" + id + "\" in mode " + mode_;
            return VOICE_ERR_NO_DEVICE;
        }
        auto opened = std::make_unique<PortAudioStream>(direction, pump, log_);
        const PaError error = opened->open(index);
        if (error != paNoError) {
            why = std::string("PortAudio cannot open \"") + id + "\": " + Pa_GetErrorText(error);
            return VOICE_ERR_DEVICE_FAILED;
        }
        // The caller's stream is set only on success; on failure it is left untouched.
        stream = std::move(opened);
        return VOICE_OK;
    }

private:
    bool serves(PaDeviceIndex index, Direction direction) const {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        // A missing device info, or a device of another host API, is not served.
        if (!info || info->hostApi != api_) return false;
        return (direction == Direction::Capture ? info->maxInputChannels : info->maxOutputChannels) > 0;
    }

    const PaHostApiIndex api_;
    const std::string mode_;
    const Reporter& log_;
};

}  // namespace

std::unique_ptr<PortAudioHost> PortAudioHost::start(const Reporter& log) {
    // The handler is installed before Pa_Initialize so that the probing of cards during
    // initialisation prints nothing.
    snd_lib_error_set_handler(&quietAlsa);
    platform::QuietProbe probe;
    const PaError error = Pa_Initialize();
    // When PortAudio cannot start, what the sound systems said is its reason:
    // it goes where the player's log takes the library's warnings.
    const int level = error == paNoError ? VOICE_LOG_INFO : VOICE_LOG_WARNING;
    for (const std::string& line : probe.finish()) log.log(level, "sound system probe: %s", line.c_str());
    if (error != paNoError) {
        // On failure, ALSA's default handler is restored, since no host is left to restore it
        // later.
        snd_lib_error_set_handler(nullptr);
        log.log(VOICE_LOG_WARNING, "PortAudio cannot start: %s", Pa_GetErrorText(error));
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<PortAudioHost> host(new PortAudioHost);
    for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
        host->backends_.push_back(std::make_unique<PortAudioBackend>(i, Pa_GetHostApiInfo(i)->name, log));
    }
    const PaHostApiIndex preferred = Pa_GetDefaultHostApi();
    // With no default host API, defaultMode_ stays empty.
    if (preferred >= 0) host->defaultMode_ = Pa_GetHostApiInfo(preferred)->name;
    return host;
}

PortAudioHost::~PortAudioHost() {
    // PortAudio is terminated before ALSA's default error handler is restored.
    Pa_Terminate();
    snd_lib_error_set_handler(nullptr);
}

}  // namespace voicelib
