#pragma once
// How a device that rests (a corked sound server stream) is woken: the
// device watches an eventfd, and whoever is about to need it (a new
// transmission to play, a key pressed) writes to it. Writing never blocks,
// so the connection thread and callers may wake a device at any time.
//
// A client keeps the waker of the stream it is attached to in a WakerSlot,
// set and cleared by whoever attaches and detaches it.

#include <memory>
#include <mutex>

namespace voicelib {

class StreamWaker {
public:
    StreamWaker();
    ~StreamWaker();
    StreamWaker(const StreamWaker&) = delete;
    StreamWaker& operator=(const StreamWaker&) = delete;

    // -1 when no eventfd could be made: the device then never rests.
    int fd() const { return fd_; }
    void wake() const;
    // The device's thread: takes the wake-up it is handling.
    void clear() const;

private:
    const int fd_;
};

class WakerSlot {
public:
    void set(std::shared_ptr<StreamWaker> waker) {
        std::lock_guard<std::mutex> lock(mutex_);
        waker_ = std::move(waker);
    }
    void wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waker_) waker_->wake();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<StreamWaker> waker_;
};

}  // namespace voicelib
