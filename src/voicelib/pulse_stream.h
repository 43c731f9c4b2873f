#pragma once
// One stream of a device on a sound server connection
// (pulse_server_connection.h): 10 ms blocks between the device and a
// BlockPump, played in the pieces the server asks for, with the queue the
// server grants (playback_queue.h). It plays on (records from) the chosen
// device, or the server's default while that device is away (logged), and
// goes back to the chosen one when it comes back. Without a server it has
// no stream of the server's, and a playback stream's blocks are asked for
// at real-time pace on the silent clock, their sound dropped; once the
// server is back it opens again on its device (by name, else by
// description, else the default until that device comes back).
//
// A stream whose pump has had no use for it for half a second (nothing to
// play, no key held) is corked, so that the server and the sound card may
// sleep; the pump's waker uncorks it at once, a playback stream with its
// queue filled before it plays again. A playback stream logs how often it
// ran dry as it closes.

#include <string>

#include "audio_format.h"
#include "playback_queue.h"
#include "pulse_server_connection.h"
#include "silent_pace.h"

namespace voicelib {

class PulseStream : public DeviceStream, private PulseClient {
public:
    PulseStream(PulseServerConnection& server, Direction direction, BlockPump& pump, std::string chosen);
    ~PulseStream() override;

    // Under the lock: connects to the chosen device and waits until it runs.
    // With the server away the stream waits for it instead.
    unsigned open(std::string& why);

private:
    void deviceCame(Direction direction, const DeviceInfo& device) override;
    void serverLost() override;
    void reopen(const std::vector<DeviceInfo>& sinks, const std::vector<DeviceInfo>& sources) override;
    bool tickSilently(std::chrono::steady_clock::time_point now) override;

    bool onChosenDevice() const;
    bool isChosen(const DeviceInfo& device) const;
    void becomeSilent();
    bool connect(const char* device);
    pa_buffer_attr bufferAttributes() const;
    void retire();
    void takeGranted(const char* why);
    void logGone();
    void logNoDevice();
    void followDefault();
    void write(std::size_t bytes);
    void writeSilence(std::size_t bytes);
    void resizeQueue(const char* why);
    void cancelResize();
    const char* deviceName() const;
    void take(const uint8_t* data, std::size_t bytes);
    void countUse(bool used);
    void restWhenUnused();

    static void onState(pa_stream* stream, void* self);
    static void onMoved(pa_stream* stream, void* self);
    static void onGranted(pa_stream*, void* self);
    static void onWrite(pa_stream*, std::size_t bytes, void* self);
    static void onUnderflow(pa_stream*, void* self);
    static void onResized(pa_stream*, int success, void* self);
    static void onRead(pa_stream* stream, std::size_t, void* self);
    static void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);

    PulseServerConnection& server_;
    const Direction direction_;
    BlockPump& pump_;
    std::string chosen_;       // the server's name of the device, "" for its default
    std::string description_;  // its description when it was opened
    pa_stream* stream_ = nullptr;
    bool opening_ = false;    // a caller waits for the stream to run
    bool running_ = false;
    bool onDefault_ = false;  // the chosen device is away: the default stands in
    SilentPace silent_;
    int16_t block_[kBlockSamples] = {};                // captured
    int16_t out_[kBlockSamples * kMaxChannels] = {};  // to play
    std::size_t filled_ = 0;  // capture: bytes of the block taken so far
    std::size_t sent_;        // playback: bytes of the block written so far
    pa_io_event* wakeEvent_ = nullptr;  // none: the stream never rests
    bool corked_ = false;
    bool padding_ = false;  // woken: the first write is padded
    pa_operation* resizing_ = nullptr;  // the queue asked for, not yet granted
    const char* resizeReason_ = nullptr;
    int idleBlocks_ = 0;  // blocks in a row that nobody used
    unsigned underruns_ = 0;
    PlaybackQueue queue_{false};
};

}  // namespace voicelib
