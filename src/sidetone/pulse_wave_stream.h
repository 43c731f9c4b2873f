#pragma once
// The wave sidetone's stream on a PulseAudio-compatible sound server, to
// the sink of the chosen playback device.

#include "sidetone/sound_server_wave_device.h"

namespace sidetone {

std::unique_ptr<SoundServerStream> OpenPulseWaveStream(const std::string& device);

}  // namespace sidetone
