#include "engine/volume_text.h"

#include <cstdio>

int VolumeToDb(int32_t volume) {
    // Single precision, as the scale was defined: x = volume * 0.0046 - 6.
    const float x = static_cast<float>(volume) * 46.0f * 0.0001f - 6.0f;
    const int rounded = static_cast<int>(x > 0 ? x + 0.5f : x - 0.5f);
    return -rounded;
}

std::string VolumeText(int32_t volume) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.0", VolumeToDb(volume));
    return text;
}
