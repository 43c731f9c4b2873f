/*
 * Sends one handler's state out through the caller's event record, skipping every callback that is
 * null.
 */
#include "reporter.h"

#include <cstdarg>
#include <cstdio>

namespace voicelib {

void Reporter::setStatus(int status, unsigned error) {
    // The status is stored before any callback runs, so a handler that reads status() from inside
    // the event already sees the new value.
    status_.store(status);
    if (events_.onConnectStatusChanged) events_.onConnectStatusChanged(handler_, status, error);
    if (events_.onConnectionStatusChanged) {
        events_.onConnectionStatusChanged(handler_, connection_.load(), status, error);
    }
}

void Reporter::soundStatus(int working) const {
    if (events_.onSoundStatusChanged) events_.onSoundStatusChanged(working);
}

void Reporter::log(int level, const char* format, ...) const {
    if (!events_.onLibraryLogMessage) return;
    char line[512];
    va_list args;
    va_start(args, format);
    // vsnprintf keeps at most 511 characters plus the NUL, so an overlong line is cut rather than
    // overrunning the buffer.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    events_.onLibraryLogMessage(line, level, handler_);
}

}  // namespace voicelib
