#pragma once
#include <string>

namespace simlink {

// A printf-style log line. GUI thread; allocates.
std::string LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace simlink
