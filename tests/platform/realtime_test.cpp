#include "platform/realtime.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace {

constexpr uint64_t kRtkitMax = 200000;  // rtkit's default RTTimeUSecMax

struct LimitCase {
    const char* name;
    rlimit current;
    rlimit expected;
};

// rtkit refuses a hard limit above its maximum; a lower one must stay, or
// the process would be given more real-time CPU time than it had.
TEST(RealtimeTest, RtTimeLimitIsLoweredToRtkitsMaximumOnly) {
    const LimitCase cases[] = {
        {"unlimited", {RLIM_INFINITY, RLIM_INFINITY}, {kRtkitMax, kRtkitMax}},
        {"both lower", {50000, 100000}, {50000, 100000}},
        {"soft lower, hard above", {50000, RLIM_INFINITY}, {50000, kRtkitMax}},
        {"both above", {300000, 400000}, {kRtkitMax, kRtkitMax}},
        {"exactly the maximum", {kRtkitMax, kRtkitMax}, {kRtkitMax, kRtkitMax}},
    };
    for (const LimitCase& c : cases) {
        const rlimit limit = platform::rtTimeLimitWithin(c.current, kRtkitMax);
        EXPECT_EQ(limit.rlim_cur, c.expected.rlim_cur) << c.name;
        EXPECT_EQ(limit.rlim_max, c.expected.rlim_max) << c.name;
    }
}

TEST(RealtimeTest, PriorityIsClampedToRtkitsMaximum) {
    const struct {
        int wanted, rtkitMax, expected;
    } cases[] = {{1, 20, 1}, {30, 20, 20}, {5, 5, 5}, {1, 0, 0}, {1, -1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::rtkitPriority(c.wanted, c.rtkitMax), c.expected) << c.wanted << " of " << c.rtkitMax;
}

// A thread that must not wait on the bus (an audio callback's) is asked for
// by its id from another: it runs SCHED_RR, the asking thread as before.
TEST(RealtimeTest, AnotherThreadIsMadeRealTimeByItsId) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: to be granted SCHED_RR straight away";
    std::promise<pid_t> named;
    std::promise<void> done;
    std::thread other([&named, ended = done.get_future()] {
        named.set_value(gettid());
        ended.wait();
    });
    const pid_t thread = named.get_future().get();
    const platform::RealtimeOutcome outcome = platform::makeThreadRealtime(1, thread);
    sched_param param{};
    const int policy = sched_getparam(thread, &param) == 0 ? sched_getscheduler(thread) : -1;
    const int asking = sched_getscheduler(0);
    done.set_value();
    other.join();
    EXPECT_EQ(outcome.way, platform::RealtimeOutcome::Way::Direct) << outcome.why;
    EXPECT_EQ(outcome.priority, 1);
    EXPECT_STREQ(outcome.policy, "SCHED_RR");
    EXPECT_EQ(policy, SCHED_RR) << "as the scheduler has it";
    EXPECT_EQ(param.sched_priority, 1);
    EXPECT_EQ(asking, SCHED_OTHER);
}

}  // namespace
