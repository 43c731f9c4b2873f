#pragma once
// The part every real output shares: a queue of blocks and the thread that
// plays them one after another and sends the "block done" notices. A
// subclass says how a block is played.

#include "sidetone/wave_device.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sidetone {

class QueuedWaveDevice : public WaveDevice {
public:
    bool Open(WaveDoneCallback done, void* instance) override;
    void Write(WaveHeader* header) override;
    void Reset() override;
    void Close() override;

protected:
    using Clock = std::chrono::steady_clock;

    // Starts the output itself; GUI thread.
    virtual bool Start() = 0;
    // Plays one block, returning about when it has been heard; the queue's
    // thread.
    virtual void Play(const char* data, uint32_t bytes) = 0;
    // Ends the output itself, after the thread has stopped.
    virtual void Stop() = 0;

    // Waits until `when`; false when a reset or close cuts the wait short.
    bool WaitUntil(Clock::time_point when);

private:
    void Run();
    // Hands every queued block back; under mutex_.
    void ReturnQueued(std::unique_lock<std::mutex>& lock);
    void Notify(WaveHeader* header, std::unique_lock<std::mutex>& lock);

    WaveDoneCallback done_ = nullptr;
    void* instance_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    WaveHeader* head_ = nullptr;  // oldest queued block
    WaveHeader* tail_ = nullptr;
    bool stopping_ = false;
    unsigned resets_ = 0;  // counts resets, so that a block being played learns of one
    std::thread thread_;
};

}  // namespace sidetone
