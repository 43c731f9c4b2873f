#pragma once
// A volume on the 0 (+6 dB) .. 10000 (-40 dB) scale as the text the window
// shows and the library takes: whole decibels followed by ".0".

#include <cstdint>
#include <string>

// The volume's decibels, rounded half away from zero; not clamped.
int VolumeToDb(int32_t volume);

// "%d.0" of VolumeToDb: 1304 gives "0.0", 10000 gives "-40.0".
std::string VolumeText(int32_t volume);
