#pragma once
#include <string>

namespace platform {

// The folder of the running executable (from /proc/self/exe), without a
// trailing '/'. Empty when the path cannot be read.
std::string ExecutableFolder();

}  // namespace platform
