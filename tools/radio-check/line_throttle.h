#pragma once
// Lets a log line about one subject (a talker) through at most once per
// interval, so that a subject repeating itself without end does not grow the
// log without end. Remembers a bounded number of subjects. Not thread-safe.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

class LineThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LineThrottle(Clock::duration interval, std::size_t subjects = 256)
        : interval_(interval), subjects_(subjects) {}

    // True when a line about `subject` may be written at `now`.
    bool Due(const std::string& subject, Clock::time_point now);

private:
    const Clock::duration interval_;
    const std::size_t subjects_;
    std::map<std::string, Clock::time_point> said_;
};
