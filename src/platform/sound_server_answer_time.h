#pragma once
// How long the client waits for a sound server (PulseAudio or PipeWire) to
// answer a request.

#include <chrono>

namespace platform {

// A local server answers within milliseconds; this long means it will not.
constexpr std::chrono::seconds kSoundServerAnswerTime{2};

}  // namespace platform
