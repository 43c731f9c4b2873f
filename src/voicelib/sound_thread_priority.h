#pragma once
// Real-time scheduling for a sound device's thread, so that a busy machine
// does not hold a block up until the listener hears a gap. Asking takes a
// round trip on the system bus at worst (up to about a second); what the
// thread got is logged.

#include <semaphore.h>
#include <sys/types.h>

#include <atomic>
#include <thread>

namespace voicelib {

class Reporter;

// On a thread that may wait that long (a sound server connection's, before
// its streams run): the first call on it asks and logs, later calls on it
// return at once. `streams` names the thread in the log: "the playback
// streams", ...
void raiseSoundThread(const Reporter& log, const char* streams);

// For a thread that must not wait (an audio callback's, whose first blocks
// would run late): it only names itself, and a thread of this object's own
// asks for it and logs.
class SoundThreadRaiser {
public:
    SoundThreadRaiser(const Reporter& log, const char* streams);
    // Once arrive() is called no more. Waits for a request under way; one
    // not begun by then is not made (its thread is gone or going).
    ~SoundThreadRaiser();
    SoundThreadRaiser(const SoundThreadRaiser&) = delete;
    SoundThreadRaiser& operator=(const SoundThreadRaiser&) = delete;

    // On the thread to raise, at each block: names it the first time.
    // Never blocks.
    void arrive();

private:
    std::atomic<pid_t> thread_{0};  // named: its id; closing: -1
    sem_t named_;                   // posted by either
    std::thread asker_;
};

}  // namespace voicelib
