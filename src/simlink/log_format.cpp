/*
 * Formats a printf-style line in two passes: the first measures its length, the second writes it.
 */
#include "simlink/log_format.h"

#include <cstdarg>
#include <cstdio>

namespace simlink {

std::string LogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the copy feeds the second pass.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(length > 0 ? size_t(length) : 0, '\0');
    std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    return line;
}

}  // namespace simlink
