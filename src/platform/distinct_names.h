#pragma once
// Devices the player can tell apart: of several devices with one
// description, the first keeps it and the others are numbered in the order
// the sound server lists them ("Headset", "Headset (2)"). The voice
// library's lists and the sidetone's view of the sinks use this one rule,
// so that a name from the list means the same device to both.

#include <string>
#include <vector>

namespace platform {

inline std::vector<std::string> distinctNames(const std::vector<std::string>& names) {
    std::vector<std::string> distinct;
    distinct.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        int same = 1;
        for (std::size_t j = 0; j < i; ++j) same += names[j] == names[i] ? 1 : 0;
        distinct.push_back(same == 1 ? names[i] : names[i] + " (" + std::to_string(same) + ")");
    }
    return distinct;
}

}  // namespace platform
