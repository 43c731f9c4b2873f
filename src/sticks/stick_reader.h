#pragma once
// Reads every game controller (stick, throttle, pedals, button box) through
// SDL's joystick subsystem on a thread of its own, the only user of SDL in
// the process. Devices are opened for reading and never grabbed: the
// simulator sees the same buttons. Hot-plugged devices are followed.

#include "sticks/stick_event.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sticks {

class StickReader {
public:
    // `sink` gets every event, in order, on the reading thread; it must
    // return quickly (hand the event on). The thread starts at once.
    explicit StickReader(std::function<void(const StickEvent&)> sink);
    // Stops the thread and releases SDL; `sink` is not called afterwards.
    ~StickReader();
    StickReader(const StickReader&) = delete;
    StickReader& operator=(const StickReader&) = delete;

    // Runs `task` on the reading thread before its next look at the devices:
    // the way to reach SDL from elsewhere (the tests attach virtual devices
    // so). Tasks still waiting when the reader stops are dropped.
    void Post(std::function<void()> task);

    // How often the devices are looked at: a press is seen within
    // kPollMs; with no device open only arrivals can come, and SDL is
    // asked less often (each look wakes the thread: about 50 us of CPU).
    static constexpr int kPollMs = 10;
    static constexpr int kIdlePollMs = 100;

private:
    void Run();
    // Waits up to `waitMs` for a task or the stop; false on the stop.
    bool RunTasks(int waitMs);

    std::function<void(const StickEvent&)> sink_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> tasks_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace sticks
