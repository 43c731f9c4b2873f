/*
 * Keeps one process-wide ConnectionTiming under a mutex, so each starting connection copies a
 * whole consistent set.
 */
#include "connection_timing.h"

#include <mutex>

namespace voicelib {

namespace {
std::mutex timingMutex;
ConnectionTiming timing;
}  // namespace

ConnectionTiming connectionTiming() {
    std::lock_guard<std::mutex> lock(timingMutex);
    return timing;
}

void setConnectionTiming(const ConnectionTiming& replacement) {
    std::lock_guard<std::mutex> lock(timingMutex);
    timing = replacement;
}

}  // namespace voicelib
