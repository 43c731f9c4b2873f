#pragma once
// One PipeWire stream of a device: 10 ms blocks between the device and a
// BlockPump, moved on PipeWire's real-time data thread in the graph's own
// cycle, which the stream asks to be 4 ms. It plays on (records from) the
// chosen device, or the session's default while that device is away, and
// goes back to the chosen one when it comes back. Without a server it has no
// stream of the server's, and a playback stream's blocks are asked for at
// real-time pace on the silent clock, their sound dropped. A playback
// stream counts the graph's cycles played without its sound (its data
// thread held up past the cycle) and logs how often it ran dry as it closes.
//
// A stream whose pump has had no use for it for half a second is made
// inactive, so that the graph (and the sound card) may sleep; the pump's
// waker makes it active again at once.

#include <atomic>
#include <string>

#include "audio_format.h"
#include "pipewire_server.h"
#include "silent_pace.h"

namespace voicelib {

class PipeWireStream : public DeviceStream, private PipeWireClient {
public:
    PipeWireStream(PipeWireServer& server, Direction direction, BlockPump& pump, std::string chosen);
    ~PipeWireStream() override;

    // Under the lock: connects to the chosen device and waits until the
    // server has made the stream. With the server away it waits for it.
    unsigned open(std::string& why);

private:
    void deviceCame(const PipeWireNode& node) override;
    void deviceGone(uint32_t id) override;
    void serverLost() override;
    void serverBack() override;
    bool tickSilently(std::chrono::steady_clock::time_point now) override;

    bool isChosen(const PipeWireNode& node) const;
    // Connects to the device of that name ("" for the default).
    bool connect(const std::string& device);
    void retire();
    void becomeSilent();
    void followDefault();
    void logNoDevice(const char* why);
    void failed();

    // The data thread.
    void process();
    void countMissedCycles(uint64_t frames);
    void play(char* data, uint32_t bytes);
    void take(const char* data, uint32_t bytes);
    void countUse(bool used);
    // The loop's thread: rests or wakes the stream.
    void rest();
    void wake();

    static void onStateChanged(void* self, pw_stream_state old, pw_stream_state state, const char* error);
    static void onProcess(void* self);

    PipeWireServer& server_;
    const Direction direction_;
    const int channels_;
    BlockPump& pump_;
    std::string chosen_;       // the device's name, "" for the default
    std::string description_;  // its description when it was opened
    uint32_t target_ = 0;      // the node it was connected to, 0 for the default
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    std::string error_;       // why the stream failed
    bool opening_ = false;    // a caller waits for the stream to be made
    spa_source* failSource_ = nullptr;  // raised as the stream fails
    bool onDefault_ = false;  // the chosen device is away: the default stands in
    spa_source* wakeSource_ = nullptr;  // the pump's waker; none: the stream never rests
    spa_source* restSource_ = nullptr;  // raised by the data thread
    bool resting_ = false;
    std::atomic<bool> restAsked_{false};
    std::atomic<int> idleBlocks_{0};  // blocks in a row that nobody used
    // Playback without a device, on the silent clock.
    bool silent_ = false;
    SilentPace silentPace_;
    // Cycles the graph played without the stream's sound, as a playback
    // stream counts them (and logs them as it closes); the gap of a rest or
    // of a connect is none.
    std::atomic<unsigned> missedCycles_{0};
    std::atomic<bool> freshCycles_{true};
    // The data thread's.
    uint64_t lastTime_ = 0;   // the graph's time at the last cycle, in ns
    uint64_t lastCycle_ = 0;  // that cycle's length in ns
    int16_t block_[kBlockSamples * kMaxChannels] = {};
    uint32_t blockBytes_;  // a whole block of the stream's channels
    uint32_t done_;        // playback: bytes of the block written so far; capture: taken
};

}  // namespace voicelib
