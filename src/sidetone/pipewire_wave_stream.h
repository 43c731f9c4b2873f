#pragma once
// The wave sidetone's stream on PipeWire's own graph, for a player whose
// radios play on PipeWire's own streams: no pulse server's queue in
// between, and the graph's short cycle. It plays on the node of the chosen
// playback device, or the session's default.

#include "sidetone/sound_server_wave_device.h"

namespace sidetone {

std::unique_ptr<SoundServerStream> OpenPipeWireWaveStream(const std::string& device);

}  // namespace sidetone
