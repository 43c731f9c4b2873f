#pragma once
// The default sound output through PortAudio (blocking writes from the
// queue's thread).

#include "sidetone/queued_wave_device.h"

namespace sidetone {

class PortAudioWaveDevice : public QueuedWaveDevice {
protected:
    bool Start() override;
    void Play(const char* data, uint32_t bytes) override;
    void Stop() override;

private:
    // Starts PortAudio and its default output; a PaError.
    int Open();

    void* stream_ = nullptr;  // PaStream
    bool started_ = false;    // PortAudio is initialised by us
};

}  // namespace sidetone
