/*
 * Keeps the jitter buffer's entries in a fixed array sorted by sequence. insert shifts later
 * entries up to make room, popFront shifts everything down by one, and heldFrames sums frames over
 * all entries.
 */
#include "jitter_buffer.h"

namespace voicelib {

bool JitterBuffer::insert(const JitterEntry& entry) {
    if (ended_ || (started_ && entry.sequence < nextSequence_)) return false;
    if (count_ == kCapacity) return false;
    std::size_t at = count_;
    // Scans from the back. Example: holding 5 and 7, inserting 6 stops after 7, and 7 moves up.
    while (at > 0 && entries_[at - 1].sequence >= entry.sequence) {
        if (entries_[at - 1].sequence == entry.sequence) return false;
        --at;
    }
    for (std::size_t i = count_; i > at; --i) entries_[i] = entries_[i - 1];
    entries_[at] = entry;
    ++count_;
    return true;
}

uint32_t JitterBuffer::heldFrames() const {
    uint32_t frames = 0;
    for (std::size_t i = 0; i < count_; ++i) frames += entries_[i].frames;
    return frames;
}

JitterEntry JitterBuffer::popFront() {
    const JitterEntry front = entries_[0];
    for (std::size_t i = 1; i < count_; ++i) entries_[i - 1] = entries_[i];
    --count_;
    return front;
}

}  // namespace voicelib
