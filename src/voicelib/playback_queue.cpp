#include "playback_queue.h"

#include "audio_format.h"

namespace voicelib {

namespace {

// PulseAudio keeps (target - 2 requests) / 2 in the sink and asks for a
// request whenever one has gone out, so each piece is heard (target -
// request) after it is written: 10 ms at the shortest, 25 ms at the
// longest. That is also as long as the stream can wait for us. PipeWire's
// pulse server keeps a quantum and two requests (16 ms at its shortest
// quantum, with its requests of at least 256 samples).
constexpr int kShortestMs = 15;
constexpr int kLongestMs = 30;
constexpr int kStepMs = 5;
constexpr int kRequestMs = kBlockMilliseconds / 2;
// A loaded machine stalls now and then for longer than the shortest queue
// lasts, a gap each time: a longer queue for good would spare that gap a
// minute at the cost of a longer delay for every voice from then on. Only
// a stream that runs dry again this soon is on a machine that keeps
// holding it up (stalls a few a minute come tens of seconds apart).
constexpr int kBurstBlocks = 10 * 1000 / kBlockMilliseconds;
// Playing this long without running dry: the stalls are over for now.
constexpr int kCalmBlocks = 60 * 1000 / kBlockMilliseconds;
// The server may report one gap as several underruns, a few ms apart, and
// a queue just made longer is still being refilled: running dry again
// that soon is the same gap.
constexpr int kSettleBlocks = 10;
constexpr uint32_t kBytesPerMs = kSampleRate / 1000 * kMaxChannels * sizeof(int16_t);

}  // namespace

PlaybackQueue::PlaybackQueue(bool pipewire)
    : sinceDry_(kBurstBlocks),
      targetMs_(kShortestMs),
      longestMs_(pipewire ? kShortestMs : kLongestMs),
      grantedTarget_(0),
      grantedRequest_(requestBytes()) {}

uint32_t PlaybackQueue::targetBytes() const { return static_cast<uint32_t>(targetMs_) * kBytesPerMs; }

uint32_t PlaybackQueue::requestBytes() const { return static_cast<uint32_t>(kRequestMs) * kBytesPerMs; }

bool PlaybackQueue::grant(uint32_t targetBytes, uint32_t requestBytes) {
    grantedRequest_ = requestBytes;
    if (targetBytes == grantedTarget_) return false;
    grantedTarget_ = targetBytes;
    return true;
}

int PlaybackQueue::grantedMilliseconds() const {
    return static_cast<int>((grantedTarget_ + kBytesPerMs / 2) / kBytesPerMs);
}

bool PlaybackQueue::grantedBeyondLongest() const {
    return grantedTarget_ > static_cast<uint32_t>(kLongestMs) * kBytesPerMs;
}

bool PlaybackQueue::grow() {
    calmBlocks_ = 0;
    if (sinceDry_ < kSettleBlocks) return false;
    const bool again = sinceDry_ < kBurstBlocks;
    sinceDry_ = 0;
    if (!again || targetMs_ >= longestMs_ || grantedBeyondLongest()) return false;
    targetMs_ += kStepMs;
    return true;
}

bool PlaybackQueue::played() {
    if (sinceDry_ < kBurstBlocks) ++sinceDry_;
    if (targetMs_ <= kShortestMs || ++calmBlocks_ < kCalmBlocks) return false;
    targetMs_ -= kStepMs;
    calmBlocks_ = 0;
    return true;
}

}  // namespace voicelib
