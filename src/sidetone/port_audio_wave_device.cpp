#include "sidetone/port_audio_wave_device.h"

#include "platform/quiet_probe.h"

#include <portaudio.h>
#include <string>
#include <vector>
#include <wx/log.h>

namespace sidetone {

bool PortAudioWaveDevice::Start() {
    // The sound systems' chatter stays off the terminal; when the output
    // cannot start, it is the reason, and goes to the log.
    platform::QuietProbe probe;
    const PaError error = Open();
    const std::vector<std::string> said = probe.finish();
    if (error == paNoError)
        return true;
    wxLogMessage("PrepareSidetone: the wave sidetone's output cannot start: %s", Pa_GetErrorText(error));
    for (const std::string& line : said)
        wxLogMessage("PrepareSidetone: sound system probe: %s", line.c_str());
    return false;
}

int PortAudioWaveDevice::Open() {
    // PortAudio counts its initialisations: the voice library's use of it
    // is not disturbed by ours.
    PaError error = Pa_Initialize();
    if (error != paNoError)
        return error;
    started_ = true;
    PaStream* stream = nullptr;
    error = Pa_OpenDefaultStream(&stream, 0, 1, paInt16, 48000, paFramesPerBufferUnspecified, nullptr, nullptr);
    if (error == paNoError)
        error = Pa_StartStream(stream);
    if (error != paNoError) {
        if (stream)
            Pa_CloseStream(stream);
        Stop();
        return error;
    }
    stream_ = stream;
    return paNoError;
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
