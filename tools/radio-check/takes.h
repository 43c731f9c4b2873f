#pragma once
// The transmissions one port of the radio check has heard and not yet
// played back: a fixed set of slots, each holding one talker's take.
//
// A slot goes Free -> Recording (talk start, connection thread) -> Waiting
// (talk stop, connection thread) -> Playing -> Free (the port's own thread);
// the port's thread may also drop Recording and Waiting takes. While Recording only the playback device's thread writes its
// samples; the library raises a talker's stop after its last block, so the
// samples are complete once the slot is Waiting. Buffers are made once:
// nothing is allocated while voice flows, and memory stays bounded by the
// slot count and the longest take.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "voice_lib.h"

class Takes {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSlots = 3;
    static constexpr int kSampleRate = 48000;
    // Longer transmissions are played back cut to this.
    static constexpr std::size_t kMaxSamples = 30 * kSampleRate;

    struct Take {
        const int16_t* samples = nullptr;
        std::size_t length = 0;
        std::string talker;
        Clock::time_point ended;
    };

    Takes();

    // ---- connection thread ----
    // False when every slot is in use (the take is not recorded).
    bool Begin(VoiceClientId client, std::string talker);
    // The talker's take is complete and waits to be played from `ended`.
    void End(VoiceClientId client, Clock::time_point ended);

    // ---- playback device's thread ----
    void Append(VoiceClientId client, const int16_t* samples, int count);

    // ---- the port's thread ----
    // Takes the take that ended first for playing: its slot, or -1 when
    // none waits. `take` stays valid until Release(slot).
    int TakeOldest(Take& take);
    void Release(int slot);
    // Forgets every take not being played (the port left its frequency or
    // its server).
    void DropAll();

private:
    enum State { Free, Recording, Waiting, Playing };
    struct Slot {
        std::atomic<int> state{Free};
        std::atomic<VoiceClientId> client{0};
        std::atomic<std::size_t> length{0};
        // Written before the state that publishes it.
        std::string talker;
        Clock::time_point ended;
        // new[] without initialising: pages cost memory only once written.
        std::unique_ptr<int16_t[]> samples;
    };
    Slot slots_[kSlots];
};
