/*
 * Asks for real-time scheduling of a sound thread in two ways. raiseSoundThread asks on the
 * calling thread, at most once per thread. SoundThreadRaiser hands the asking to a helper thread
 * woken by a semaphore, so the audio thread only stores its own id.
 */
#include "sound_thread_priority.h"

#include <unistd.h>

#include <cerrno>

#include "platform/realtime.h"
#include "reporter.h"
#include "thread_role.h"

namespace voicelib {

namespace {

// Per thread, so each calling thread asks only once.
thread_local bool raised = false;

void report(const Reporter& log, const char* streams, const platform::RealtimeOutcome& outcome) {
    // Info when some way of raising was granted, a warning when none was.
    const bool given = outcome.way != platform::RealtimeOutcome::Way::None;
    log.log(given ? VOICE_LOG_INFO : VOICE_LOG_WARNING, "sound thread of %s: %s", streams,
            outcome.describe().c_str());
}

}  // namespace

void raiseSoundThread(const Reporter& log, const char* streams) {
    if (raised) return;
    raised = true;
    report(log, streams, platform::makeThreadRealtime(platform::kSoundThreadPriority));
}

SoundThreadRaiser::SoundThreadRaiser(const Reporter& log, const char* streams) {
    sem_init(&named_, 0, 0);
    asker_ = std::thread([this, &log, streams] {
        // It raises the library's events: their handlers may not wait for
        // the sound devices, whose closing waits for this thread.
        markSoundThread();
        // A signal interrupting the wait does not count as the post.
        while (sem_wait(&named_) != 0 && errno == EINTR) {
        }
        const pid_t thread = thread_.load();
        // -1 from the destructor means no request is made.
        if (thread > 0) report(log, streams, platform::makeThreadRealtime(platform::kSoundThreadPriority, thread));
    });
}

SoundThreadRaiser::~SoundThreadRaiser() {
    // -1 before the post: the helper wakes and skips the request, and a late arrive sees a nonzero
    // id and returns.
    thread_.store(-1);
    sem_post(&named_);
    asker_.join();
    sem_destroy(&named_);
}

void SoundThreadRaiser::arrive() {
    // After the first block this costs one relaxed load, with no post.
    if (thread_.load(std::memory_order_relaxed) != 0) return;
    thread_.store(gettid());
    sem_post(&named_);
}

}  // namespace voicelib
