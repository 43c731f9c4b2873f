/*
 * Implements the process-wide event recorder. record() builds a VoiceEvents table whose callbacks
 * each turn their arguments into a RecordedEvent, and the file-local record helper hands it to the
 * single instance. add appends under the mutex and wakes waiters, while of, all and waitFor read
 * under that same mutex. waitForStatus is built on waitFor to find one status change and return
 * its error. Each entry also keeps the id of the thread that raised it, so tests can check where
 * callbacks run.
 */
#include "event_log.h"

#include <algorithm>

namespace {

void record(const char* kind, VoiceHandlerId handler, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0,
            const char* text = "") {
    // A null text becomes an empty string, since a std::string cannot be built from null; the
    // calling thread's id is taken here, on the thread running the callback.
    EventLog::instance().add({kind, handler, a, b, c, text ? text : "", std::this_thread::get_id()});
}

}  // namespace

EventLog& EventLog::instance() {
    // A function-local static, so the one log is built on first use and shared by all callbacks
    // and tests.
    static EventLog log;
    return log;
}

VoiceEvents EventLog::record() {
    VoiceEvents events{};
    // Each callback captures nothing and reaches the log through instance(); the integer arguments
    // fill a, b and c in order, and any text goes to text.
    events.onConnectStatusChanged = [](VoiceHandlerId h, int status, unsigned error) {
        ::record("ConnectStatusChanged", h, static_cast<uint64_t>(status), error);
    };
    events.onNewChannelEvent = [](VoiceHandlerId h, VoiceChannelId channel, VoiceChannelId parent) {
        ::record("NewChannelEvent", h, channel, parent);
    };
    events.onNewChannelCreatedEvent = [](VoiceHandlerId h, VoiceChannelId channel, VoiceChannelId parent) {
        ::record("NewChannelCreatedEvent", h, channel, parent);
    };
    events.onChannelDeleted = [](VoiceHandlerId h, VoiceChannelId channel, VoiceClientId invoker,
                                 const char* name) { ::record("ChannelDeleted", h, channel, invoker, 0, name); };
    events.onClientMoveEvent = [](VoiceHandlerId h, VoiceClientId client, VoiceChannelId from, VoiceChannelId to) {
        ::record("ClientMoveEvent", h, client, from, to);
    };
    events.onNewClient = [](VoiceHandlerId h, VoiceClientId client, VoiceChannelId channel) {
        ::record("NewClient", h, client, channel);
    };
    // Only the error and the return code are kept; the two other text arguments are dropped.
    events.onServerErrorEvent = [](VoiceHandlerId h, const char*, unsigned error, const char* returnCode,
                                   const char*) { ::record("ServerErrorEvent", h, error, 0, 0, returnCode); };
    events.onTalkStatusChanged = [](VoiceHandlerId h, int status, int whisper, VoiceClientId client) {
        ::record("TalkStatusChanged", h, static_cast<uint64_t>(status), static_cast<uint64_t>(whisper), client);
    };
    events.onLibraryLogMessage = [](const char* message, int level, VoiceHandlerId h) {
        ::record("LibraryLogMessage", h, static_cast<uint64_t>(level), 0, 0, message);
    };
    // Sound status belongs to no handler, so it is logged under handler 0 and shows up in of(0).
    events.onSoundStatusChanged = [](int working) {
        ::record("SoundStatusChanged", 0, static_cast<uint64_t>(working), 0, 0, nullptr);
    };
    return events;
}

void EventLog::add(RecordedEvent event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    // The lock is released before notifying, so a woken waiter can take the mutex at once.
    changed_.notify_all();
}

void EventLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

std::vector<RecordedEvent> EventLog::of(VoiceHandlerId handler) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedEvent> found;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(found),
                 [handler](const RecordedEvent& e) { return e.handler == handler; });
    return found;
}

std::vector<RecordedEvent> EventLog::all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers can walk it without holding the lock.
    return events_;
}

bool EventLog::waitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& check,
                       std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for tests check before sleeping, so an event already logged returns true at once; false
    // means the limit passed with check still false. check runs with mutex_ held, so it must not
    // call of, all or add on this log, or it would deadlock.
    return changed_.wait_for(lock, limit, [&] { return check(events_); });
}

long long EventLog::waitForStatus(VoiceHandlerId handler, int status) const {
    // Stays -1 unless a matching event is found within waitFor's default 15 s; the first match in
    // log order wins, so callers clear the log between connections.
    long long error = -1;
    waitFor([&](const std::vector<RecordedEvent>& events) {
        for (const RecordedEvent& e : events) {
            if (e.kind == "ConnectStatusChanged" && e.handler == handler && e.a == static_cast<uint64_t>(status)) {
                error = static_cast<long long>(e.b);
                return true;
            }
        }
        return false;
    });
    return error;
}

// Filters on kind only, so callers pass of(handler) to restrict the result to one handler.
std::vector<int> statusesOf(const std::vector<RecordedEvent>& events) {
    std::vector<int> statuses;
    for (const RecordedEvent& e : events) {
        if (e.kind == "ConnectStatusChanged") statuses.push_back(static_cast<int>(e.a));
    }
    return statuses;
}
