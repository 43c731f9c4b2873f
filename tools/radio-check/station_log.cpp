/*
 * Formats each message and its local-time stamp outside the lock, then writes and flushes the
 * whole line under the mutex, so lines written through one log from several threads never
 * interleave.
 */
#include "station_log.h"

#include <cstdarg>
#include <ctime>

bool StationLog::Open(const std::string& path) {
    if (path.empty()) return true;
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file) return false;
    file_ = file;
    return true;
}

StationLog::~StationLog() {
    // Only a file opened by Open is closed; standard output is left open.
    if (file_ != stdout) std::fclose(file_);
}

void StationLog::Line(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(file_, "%s radio-check: %s\n", stamp, text);
    std::fflush(file_);
}
