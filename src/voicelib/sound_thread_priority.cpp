#include "sound_thread_priority.h"

#include "platform/realtime.h"
#include "reporter.h"

namespace voicelib {

namespace {
// The lowest: below the sound server's own threads, which feed ours.
constexpr int kSoundPriority = 1;
thread_local bool raised = false;
}  // namespace

void raiseSoundThread(const Reporter& log, const char* streams) {
    if (raised) return;
    raised = true;
    const platform::RealtimeOutcome outcome = platform::makeThreadRealtime(kSoundPriority);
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

}  // namespace voicelib
