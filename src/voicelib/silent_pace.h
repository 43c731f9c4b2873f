#pragma once
// While a playback stream has no device (its sound server is away), its
// blocks are still asked for at real-time pace, on a clock that ticks every
// kSilentTick, and their sound is dropped: what plays on it keeps its
// timeline. A tick asks for the blocks due since the stream went silent.

#include <chrono>

#include "audio_format.h"

namespace voicelib {

constexpr auto kSilentTick = std::chrono::milliseconds(20);

class SilentPace {
public:
    using Clock = std::chrono::steady_clock;

    void restart(Clock::time_point now) {
        since_ = now;
        taken_ = 0;
    }
    // The blocks due by `now`, counted as taken. At most kMostAtOnce after
    // a late tick: the rest is skipped, as that sound is lost anyway.
    long due(Clock::time_point now) {
        long due = static_cast<long>((now - since_) / std::chrono::milliseconds(kBlockMilliseconds)) - taken_;
        if (due > kMostAtOnce) {
            taken_ += due - kMostAtOnce;
            due = kMostAtOnce;
        }
        taken_ += due > 0 ? due : 0;
        return due;
    }

private:
    static constexpr long kMostAtOnce = 20;
    Clock::time_point since_;
    long taken_ = 0;
};

}  // namespace voicelib
