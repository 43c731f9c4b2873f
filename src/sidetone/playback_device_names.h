#pragma once
// What the sound server and ALSA call the playback device the player chose
// from the voice library's list. PortAudio names an ALSA device
// "Card: Device (hw:N,M)" and the sound server "pulse" or "default"; the
// sound server's own mode names its sinks by description. GUI thread.

#include "sidetone/pulse_connection.h"

#include <string>
#include <vector>

namespace sidetone {

// The ALSA card of "… (hw:N,M)", or -1.
int AlsaCardOfDevice(const std::string& device);

// The sink the device plays on: for "(hw:N,…)" the sink of card N, for
// "pulse" and "default" the server's default sink, for a sink's name or
// description that sink; null when none is.
const PulseSink* SinkOf(const std::string& device, const std::vector<PulseSink>& sinks,
                        const std::string& defaultSink);

// The description of the sink the device plays on: for "(hw:N,…)" the sink
// of card N, for "pulse" and "default" the server's default sink, for a
// sink's name or description that sink. The device itself when none is.
std::string SinkDescriptionOf(const std::string& device, const std::vector<PulseSink>& sinks,
                              const std::string& defaultSink);

// The same, asking the sound server now.
std::string SoundServerSinkOf(const std::string& device);

// The name of the ALSA card of "(hw:N,…)"; the device itself otherwise.
std::string AlsaMixerOf(const std::string& device);

}  // namespace sidetone
