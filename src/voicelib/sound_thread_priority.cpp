#include "sound_thread_priority.h"

#include <unistd.h>

#include <cerrno>

#include "platform/realtime.h"
#include "reporter.h"
#include "thread_role.h"

namespace voicelib {

namespace {

// The lowest: below the sound server's own threads, which feed ours.
constexpr int kSoundPriority = 1;
thread_local bool raised = false;

void report(const Reporter& log, const char* streams, const platform::RealtimeOutcome& outcome) {
    switch (outcome.way) {
        case platform::RealtimeOutcome::Way::Direct:
            log.log(VOICE_LOG_INFO, "sound thread of %s: real-time priority %d (%s)", streams, outcome.priority,
                    outcome.policy);
            break;
        case platform::RealtimeOutcome::Way::Rtkit:
            log.log(VOICE_LOG_INFO, "sound thread of %s: real-time priority %d through rtkit", streams,
                    outcome.priority);
            break;
        case platform::RealtimeOutcome::Way::None:
            log.log(VOICE_LOG_WARNING, "sound thread of %s: no real-time priority: %s", streams, outcome.why.c_str());
            break;
    }
}

}  // namespace

void raiseSoundThread(const Reporter& log, const char* streams) {
    if (raised) return;
    raised = true;
    report(log, streams, platform::makeThreadRealtime(kSoundPriority));
}

SoundThreadRaiser::SoundThreadRaiser(const Reporter& log, const char* streams) {
    sem_init(&named_, 0, 0);
    asker_ = std::thread([this, &log, streams] {
        // It raises the library's events: their handlers may not wait for
        // the sound devices, whose closing waits for this thread.
        markSoundThread();
        while (sem_wait(&named_) != 0 && errno == EINTR) {
        }
        const pid_t thread = thread_.load();
        if (thread > 0) report(log, streams, platform::makeThreadRealtime(kSoundPriority, thread));
    });
}

SoundThreadRaiser::~SoundThreadRaiser() {
    thread_.store(-1);
    sem_post(&named_);
    asker_.join();
    sem_destroy(&named_);
}

void SoundThreadRaiser::arrive() {
    if (thread_.load(std::memory_order_relaxed) != 0) return;
    thread_.store(gettid());
    sem_post(&named_);
}

}  // namespace voicelib
