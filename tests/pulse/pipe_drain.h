#pragma once
// Reads a pipe sink's FIFO at the pace a sound card plays, on a thread of
// its own, and throws the sound away. A pipe sink plays as fast as its pipe
// is read, so it runs on this clock, as a real device would run on its own.

#include <atomic>
#include <string>
#include <thread>

class PipeDrain {
public:
    // `fifo` must exist (the sink makes it as it loads).
    PipeDrain(const std::string& fifo, int bytesPerSecond);
    ~PipeDrain();
    PipeDrain(const PipeDrain&) = delete;
    PipeDrain& operator=(const PipeDrain&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

private:
    void Run();

    const int fd_;
    const int bytesPerSecond_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
