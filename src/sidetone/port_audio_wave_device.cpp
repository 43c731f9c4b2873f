#include "sidetone/port_audio_wave_device.h"

#include <portaudio.h>

namespace sidetone {

bool PortAudioWaveDevice::Start() {
    // PortAudio counts its initialisations: the voice library's use of it
    // is not disturbed by ours.
    if (Pa_Initialize() != paNoError)
        return false;
    started_ = true;
    PaStream* stream = nullptr;
    if (Pa_OpenDefaultStream(&stream, 0, 1, paInt16, 48000, paFramesPerBufferUnspecified, nullptr, nullptr) !=
            paNoError ||
        Pa_StartStream(stream) != paNoError) {
        if (stream)
            Pa_CloseStream(stream);
        Stop();
        return false;
    }
    stream_ = stream;
    return true;
}

void PortAudioWaveDevice::Play(const char* data, uint32_t bytes) {
    // Returns once the block is in the device's buffer, about a block's time
    // later: that is the pace of the notices.
    Pa_WriteStream(stream_, data, bytes / 2);
}

void PortAudioWaveDevice::Stop() {
    if (stream_) {
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }
    if (started_)
        Pa_Terminate();
    started_ = false;
}

}  // namespace sidetone
