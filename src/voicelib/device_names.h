#pragma once
// A sound server's devices as the player sees them: under their
// descriptions, each name its own ("Headset", "Headset (2)").

#include <vector>

#include "sound_backend.h"

namespace voicelib {

std::vector<DeviceInfo> withDistinctNames(std::vector<DeviceInfo> devices);

}  // namespace voicelib
