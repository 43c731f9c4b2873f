#include "platform/pipewire_devices.h"

#include <pipewire/keys.h>

#include <cstring>

namespace platform {

bool PipeWireDeviceOf(const spa_dict* props, PipeWireDevice& device) {
    const char* mediaClass = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
    const char* name = props ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
    if (!mediaClass || !name)
        return false;
    // The media classes of the devices a player picks from; a sink's
    // monitor is no node of its own.
    if (std::strcmp(mediaClass, "Audio/Sink") == 0)
        device.playback = true;
    else if (std::strcmp(mediaClass, "Audio/Source") == 0 || std::strcmp(mediaClass, "Audio/Source/Virtual") == 0)
        device.playback = false;
    else
        return false;
    const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
    if (!description)
        description = spa_dict_lookup(props, PW_KEY_NODE_NICK);
    device.name = name;
    device.description = description ? description : name;
    return true;
}

}  // namespace platform
