#pragma once
#include <string>

namespace platform {

// Finds a data file (icon, sound) by name: in the current directory first,
// then beside the executable (the build copies the assets there), then in the
// installed data folder. Returns the name unchanged
// when it is found nowhere, so that callers fail the way a missing file does.
std::string FindAsset(const std::string& name);

}  // namespace platform
