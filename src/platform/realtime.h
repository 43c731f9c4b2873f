#pragma once
// Real-time scheduling for a thread of this process: SCHED_RR straight away
// where the system allows it (root, or a real-time limit for the user), else
// through rtkit on the system bus, as a desktop user gets it. The outcome
// is read back from the scheduler, never assumed.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

// A sound thread's priority: the lowest, below the sound server's own
// threads, which feed ours.
constexpr int kSoundThreadPriority = 1;

struct RealtimeOutcome {
    enum class Way { Direct, Rtkit, None };
    Way way = Way::None;
    int priority = 0;                 // as the scheduler has it now
    const char* policy = "SCHED_OTHER";  // likewise
    std::string why;   // Way::None: why neither way worked

    // For the log: "real-time priority 1 (SCHED_RR)", "real-time priority
    // 1 through rtkit" or "no real-time priority: WHY".
    std::string describe() const;
};

// Asks for SCHED_RR at `priority` (rtkit may allow less) for `thread`, a
// thread id of this process (gettid); a thread that is real-time already
// (a sound server's own) is left as it is. When the direct way is refused
// this waits on the system bus for up to about a second: call it once per
// thread, never per block of sound, and never on a thread that must not
// wait (ask for it from another).
RealtimeOutcome makeThreadRealtime(int priority, pid_t thread);
// The calling thread.
RealtimeOutcome makeThreadRealtime(int priority);

// A thread's real-time priority now (0 when it has none), and its policy's
// name, as the kernel has them; any thread of the machine.
int realtimePriority(pid_t thread, const char** policyName = nullptr);

// rtkit refuses a process whose RLIMIT_RTTIME may exceed its RTTimeUSecMax:
// the limit lowered to that, never raised.
rlimit rtTimeLimitWithin(rlimit current, uint64_t rtkitMaxUsec);

// The priority to ask rtkit for; 0 when it allows none.
int rtkitPriority(int wanted, int rtkitMax);

}  // namespace platform
