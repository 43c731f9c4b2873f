#pragma once
// Pings a top-level window the way a window manager does (_NET_WM_PING),
// from a thread and an X connection of its own, about ten times a second,
// and keeps how long the window took to answer.

#include <atomic>
#include <cstdint>
#include <thread>

class wxWindow;

// The X window of a toplevel of this process.
unsigned long XWindowOf(wxWindow* window);

class WindowPinger {
public:
    // `window` is the X window of the toplevel.
    explicit WindowPinger(unsigned long window);
    ~WindowPinger();
    WindowPinger(const WindowPinger&) = delete;
    WindowPinger& operator=(const WindowPinger&) = delete;

    bool Started() const { return started_; }
    int Answered() const { return answered_; }
    // The longest a ping waited for its answer, the one still waiting included.
    int64_t LongestMs() const { return longestMs_; }

private:
    void Run(unsigned long window);

    std::atomic<bool> stop_{false}, started_{false};
    std::atomic<int> answered_{0};
    std::atomic<int64_t> longestMs_{0};
    std::thread thread_;
};
