#pragma once
// One connection's way out to the caller: its status and the event record.
// Events are raised on the connection's own thread with no lock held.

#include <atomic>

#include "voice_lib.h"

namespace voicelib {

class Reporter {
public:
    Reporter(VoiceHandlerId handler, const VoiceEvents& events) : handler_(handler), events_(events) {}

    VoiceHandlerId handler() const { return handler_; }
    const VoiceEvents& events() const { return events_; }
    int status() const { return status_.load(); }
    // The number of the latest connection started; 0 before the first.
    unsigned connection() const { return connection_.load(); }
    // A new connection starts: its number, and status 1 without the event,
    // so that it counts as running before its thread has raised it. Only
    // while no connection thread runs.
    void markConnecting() {
        connection_.fetch_add(1);
        status_.store(VOICE_STATUS_CONNECTING);
    }
    // Stores the status, then raises onConnectStatusChanged and
    // onConnectionStatusChanged with the connection's number.
    void setStatus(int status, unsigned error);
    // One line through onLibraryLogMessage, formatted into a fixed buffer
    // (longer lines are cut) so that logging never allocates.
    void log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // Raises onSoundStatusChanged.
    void soundStatus(int working) const;

private:
    const VoiceHandlerId handler_;
    const VoiceEvents events_;
    std::atomic<int> status_{VOICE_STATUS_DISCONNECTED};
    std::atomic<unsigned> connection_{0};
};

}  // namespace voicelib
