/*
 * Gives every device a name no other device in the list shares: the names go to
 * platform::distinctNames in list order and are written back to the same positions.
 */
#include "device_names.h"

#include "platform/distinct_names.h"

namespace voicelib {

std::vector<DeviceInfo> withDistinctNames(std::vector<DeviceInfo> devices) {
    std::vector<std::string> names;
    for (const DeviceInfo& device : devices) names.push_back(device.name);
    names = platform::distinctNames(names);
    for (std::size_t i = 0; i < devices.size(); ++i) devices[i].name = names[i];
    return devices;
}

}  // namespace voicelib
