#pragma once
// The sinks and sources of a PulseAudio-compatible sound server (PulseAudio,
// or PipeWire's pulse server) as every connection of the client to it lists
// them: the radios' sound mode and the sidetone show and find the same
// devices under the same names.

#include <pulse/introspect.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PulseDevice {
    uint32_t index = 0;
    std::string name;         // the server's name for it: the device's id
    std::string description;  // what the desktop shows (its name when it has none)
    int card = -1;            // the ALSA card it plays on, -1 for none
    bool monitor = false;     // a sink's monitor, no microphone
};

PulseDevice SinkDevice(const pa_sink_info& sink);
PulseDevice SourceDevice(const pa_source_info& source);

// Devices of one description told apart, in their order: "Headset",
// "Headset (2)".
void TellApart(std::vector<PulseDevice>& devices);

}  // namespace platform
