/*
 * Checks that LineThrottle lets one line per subject through per interval, counted from the last
 * line it let through, and that a subject beyond its bound makes it forget every subject.
 */
#include "line_throttle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::seconds;

TEST(LineThrottle, OneLinePerSubjectPerInterval) {
    LineThrottle throttle(seconds(60), 2);
    const LineThrottle::Clock::time_point t0{};
    struct Step {
        const char* subject;
        int atSeconds;
        bool due;
    } steps[] = {
        {"Alpha", 0, true},   {"Alpha", 1, false}, {"Alpha", 59, false}, {"Bravo", 59, true},
        {"Alpha", 60, true},  {"Bravo", 61, false},
        // A third subject beyond the bound: everybody is forgotten.
        {"Charlie", 62, true}, {"Bravo", 63, true}, {"Charlie", 64, false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(throttle.Due(step.subject, t0 + seconds(step.atSeconds)), step.due)
            << step.subject << " at " << step.atSeconds << " s";
    }
}

TEST(LineThrottle, AFloodOfOneTalkerGivesOneLineAMinute) {
    LineThrottle throttle(seconds(60));
    int lines = 0;
    // A transmission refused every second for an hour.
    for (int second = 0; second < 3600; ++second) lines += throttle.Due("Alpha", LineThrottle::Clock::time_point{} + seconds(second)) ? 1 : 0;
    // Due at 0, 60, ... 3540 s: sixty lines in the hour.
    EXPECT_EQ(lines, 60);
}

}  // namespace
