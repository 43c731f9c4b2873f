#pragma once
// Records every event the voice library raises, for tests to inspect and
// wait on. One process-wide log, since events are plain C functions.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "voice_lib.h"

struct RecordedEvent {
    std::string kind;  // the handler's name without "on", e.g. "ConnectStatusChanged"
    VoiceHandlerId handler = 0;
    uint64_t a = 0, b = 0, c = 0;  // the numeric arguments in order
    std::string text;               // the first text argument, if any
    std::thread::id thread;
};

class EventLog {
public:
    static EventLog& instance();
    // An event record whose every used slot writes to this log, but for the
    // voice data events (every 10 ms), which tests set themselves.
    static VoiceEvents record();

    void add(RecordedEvent event);
    void clear();
    std::vector<RecordedEvent> of(VoiceHandlerId handler) const;
    std::vector<RecordedEvent> all() const;
    // Waits (at most `limit`, so a broken build cannot hang) until check
    // holds for the events so far.
    bool waitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& check,
                 std::chrono::milliseconds limit = std::chrono::seconds(15)) const;
    // Waits for a status event of the handler; its error, or -1 on time-out.
    long long waitForStatus(VoiceHandlerId handler, int status) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

// The statuses the handler reported, in order.
std::vector<int> statusesOf(const std::vector<RecordedEvent>& events);
