#pragma once
// The endpoint topology on a PulseAudio-compatible sound server. A playback
// endpoint is a sink, known by its description. Its connector leads to the
// sink itself, the part that sums what the sink plays: first its
// microphone monitors, the loopbacks from a capture device (module-loopback)
// in the order they were made, then one part for everything else, such as
// the streams of clients (this one included), which is no control. Each
// monitor is a mute part (the input's mute) fed by one level part (the
// input's volume, per channel, in dB).

#include "sidetone/endpoint_api.h"

namespace sidetone {

// The level range of an input: the server reports none.
constexpr float INPUT_MIN_DB = -40.0f;
constexpr float INPUT_MAX_DB = 0.0f;

std::unique_ptr<EndpointSystem> MakePulseEndpointSystem();

// Whether a sound server answers now (none is started to find out).
bool PulseServerAnswers();

}  // namespace sidetone
