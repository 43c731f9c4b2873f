#pragma once
// One talker's jitter buffer: puts packets in sequence order and decides,
// every 10 ms block, what the talker's stream plays next. Sequence numbers
// count 10 ms frames, as in Mumble's voice packets. Used by the playback
// thread only; fixed size, no allocation.
//
// One buffer holds one transmission. Rules:
// - A packet older than the one playing next (late) or already held
//   (duplicate) is refused, as is one that finds the buffer full; once the
//   terminator has played, every packet is refused.
// - A missing frame with later packets waiting is lost: one frame is
//   concealed and the stream moves on.
// - An empty buffer while playing bridges up to kMaxConcealed frames
//   without moving on, so a merely delayed packet still plays; then the
//   stream rests until later packets come again. A bridge is told apart
//   from a frame known to be lost: nothing may follow it, so what the
//   decoder makes up there has to fade out. When the next packet to
//   come is a later one, the frames concealed meanwhile count as the
//   missing ones: loss does not add to the delay.
// - More than kMaxDepthFrames held is a burst (the network stalled): the
//   oldest packets are dropped so that the delay does not stay.
// - A stream that could have played every block of a kTrimWindow with its
//   oldest packet gone carries delay it does not need (left from a
//   start-up, a burst, or a packet that came late once): that packet is
//   dropped, one per window, until it could not. A delay that merely
//   stays one packet longer would otherwise stay for the whole
//   transmission.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <climits>

namespace voicelib {

struct JitterEntry {
    uint64_t sequence = 0;
    uint16_t frames = 1;  // 10 ms frames in the packet
    bool terminator = false;
    uint16_t slot = 0;  // the packet's place in its pool
};

class JitterBuffer {
public:
    static constexpr std::size_t kCapacity = 16;
    static constexpr uint32_t kMaxDepthFrames = 8;
    static constexpr int kMaxConcealed = 3;
    // Half a second of blocks decides that the delay held is not jitter.
    static constexpr int kTrimWindow = 50;

    enum class Step {
        Play,     // decode the entry handed out (frames blocks of sound)
        Conceal,  // one frame is missing: let the decoder fill 10 ms
        Bridge,   // the buffer ran dry: fill 10 ms, the bridged()-th in a row
        Idle,     // nothing to play
    };

    // False when refused; the caller still owns the entry's packet.
    bool insert(const JitterEntry& entry);
    // What to play for the next block. Entries dropped as a burst are handed
    // to release(slot).
    template <class Release>
    Step next(JitterEntry& out, Release&& release);
    // Hands every held entry to release and forgets the stream.
    template <class Release>
    void clear(Release&& release);
    bool playing() const { return playing_; }
    // Blocks bridged since the last one played, 1 to kMaxConcealed.
    int bridged() const { return concealed_; }
    // The terminator has played: the transmission is over.
    bool ended() const { return ended_; }
    std::size_t size() const { return count_; }

private:
    uint32_t heldFrames() const;
    JitterEntry popFront();
    template <class Release>
    void dropFront(Release&& release);
    template <class Release>
    void trimStandingDelay(Release&& release);

    JitterEntry entries_[kCapacity];  // sorted by sequence
    std::size_t count_ = 0;
    bool started_ = false;
    bool playing_ = false;
    bool ended_ = false;
    uint64_t nextSequence_ = 0;
    int concealed_ = 0;
    int windowBlocks_ = 0;  // 10 ms blocks played or concealed in the window so far
    uint32_t windowLowest_ = UINT32_MAX;
};

template <class Release>
void JitterBuffer::dropFront(Release&& release) {
    const JitterEntry dropped = popFront();
    nextSequence_ = dropped.sequence + dropped.frames;
    release(dropped.slot);
}

template <class Release>
void JitterBuffer::trimStandingDelay(Release&& release) {
    const uint32_t held = heldFrames();
    if (held < windowLowest_) windowLowest_ = held;
    if (windowBlocks_ < kTrimWindow) return;
    // Every block of the window would still have found a frame to play.
    if (count_ > 1 && windowLowest_ > entries_[0].frames) dropFront(release);
    windowBlocks_ = 0;
    windowLowest_ = UINT32_MAX;
}

template <class Release>
JitterBuffer::Step JitterBuffer::next(JitterEntry& out, Release&& release) {
    while (count_ > 0 && heldFrames() > kMaxDepthFrames) dropFront(release);
    if (playing_) trimStandingDelay(release);
    if (count_ == 0) {
        if (playing_ && concealed_ < kMaxConcealed) {
            ++concealed_;
            ++windowBlocks_;
            return Step::Bridge;
        }
        playing_ = false;
        return Step::Idle;
    }
    if (!playing_) {
        // Starting, or resuming after a rest: what came meanwhile is lost.
        started_ = true;
        playing_ = true;
        nextSequence_ = entries_[0].sequence;
    }
    // Frames concealed while waiting stand for the missing frames they
    // covered: a lost packet costs its own time, and the delay stays.
    const uint64_t waited = static_cast<uint64_t>(concealed_);
    concealed_ = 0;
    if (entries_[0].sequence > nextSequence_) {
        nextSequence_ += std::min(entries_[0].sequence - nextSequence_, waited);
    }
    if (entries_[0].sequence > nextSequence_) {
        ++nextSequence_;
        ++windowBlocks_;
        return Step::Conceal;
    }
    out = popFront();
    nextSequence_ = out.sequence + out.frames;
    windowBlocks_ += out.frames;
    if (out.terminator) {
        playing_ = false;
        ended_ = true;
    }
    return Step::Play;
}

template <class Release>
void JitterBuffer::clear(Release&& release) {
    while (count_ > 0) release(popFront().slot);
    started_ = false;
    playing_ = false;
    ended_ = false;
    concealed_ = 0;
    windowBlocks_ = 0;
    windowLowest_ = UINT32_MAX;
}

}  // namespace voicelib
