/*
 * Implements the block queue shared by the wave outputs. Write appends headers to a singly linked
 * list under mutex_. The thread started in Open pops them in order, plays each through the
 * subclass's Play with the lock released, then flags it done and calls the notice. Reset and Close
 * bump resets_, which cuts short any WaitUntil that a Play is in, and hand back the blocks still
 * queued. Close joins the thread before Stop, and Start runs before the thread exists, so neither
 * overlaps Play.
 */
#include "sidetone/queued_wave_device.h"

namespace sidetone {

bool QueuedWaveDevice::Open(WaveDoneCallback done, void* instance) {
    done_ = done;
    instance_ = instance;
    // A failed Start starts no thread, so a later Close returns at once without calling Stop.
    if (!Start())
        return false;
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void QueuedWaveDevice::Write(WaveHeader* header) {
    std::lock_guard<std::mutex> lock(mutex_);
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->next = nullptr;
    if (tail_)
        tail_->next = header;
    else
        head_ = header;
    tail_ = header;
    wake_.notify_all();
}

void QueuedWaveDevice::Reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++resets_;
    wake_.notify_all();
    // The block being played, if any, is no longer in the queue: the thread
    // returns it as soon as Play ends.
    ReturnQueued(lock);
}

void QueuedWaveDevice::Close() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        ++resets_;
        wake_.notify_all();
    }
    thread_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    ReturnQueued(lock);
    lock.unlock();
    Stop();
}

bool QueuedWaveDevice::WaitUntil(Clock::time_point when) {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned resets = resets_;
    wake_.wait_until(lock, when, [&] { return resets_ != resets; });
    return resets_ == resets;
}

void QueuedWaveDevice::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // stopping_ is checked before the queue, so blocks still queued at Close are not played;
        // Close's ReturnQueued returns them instead.
        wake_.wait(lock, [this] { return stopping_ || head_; });
        if (stopping_)
            return;
        WaveHeader* header = head_;
        head_ = header->next;
        if (!head_)
            tail_ = nullptr;
        lock.unlock();
        Play(header->data, header->bufferLength);
        lock.lock();
        Notify(header, lock);
    }
}

void QueuedWaveDevice::ReturnQueued(std::unique_lock<std::mutex>& lock) {
    while (WaveHeader* header = head_) {
        head_ = header->next;
        if (!head_)
            tail_ = nullptr;
        Notify(header, lock);
    }
}

void QueuedWaveDevice::Notify(WaveHeader* header, std::unique_lock<std::mutex>& lock) {
    header->flags = (header->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    // The notice only counts, but it runs outside our lock all the same.
    lock.unlock();
    done_(instance_);
    lock.lock();
}

}  // namespace sidetone
