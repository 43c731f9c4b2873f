#include "platform/realtime.h"

#include <gtest/gtest.h>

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

}  // namespace
