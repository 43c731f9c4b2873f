#pragma once
// PipeWire's audio devices as every connection of the client to it reads
// them: the radios' streams and the sidetone find the same devices under
// the same names, the ones the desktop's sound settings show.

#include <spa/utils/dict.h>

#include <string>

namespace platform {

struct PipeWireDevice {
    bool playback = true;     // a sink; else a source
    std::string name;         // node.name: the device's id, as PulseAudio clients know it too
    std::string description;  // what the desktop shows
};

// The device a node of these properties is; false for any other node (a
// stream, a filter, video).
bool PipeWireDeviceOf(const spa_dict* props, PipeWireDevice& device);

// The graph cycle the client's streams ask for, 4 ms: a block waits for
// the cycle at most that long at each end, and the cycle still rides over
// a busy machine's short stalls (10 ms cycles cost 7 ms more mouth to ear,
// 2.7 ms ones gain little more).
constexpr const char* kPipeWireCycle = "192/48000";

}  // namespace platform
