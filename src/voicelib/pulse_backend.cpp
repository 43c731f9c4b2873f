#include "pulse_backend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "audio_format.h"
#include "device_names.h"
#include "platform/pulse_devices.h"
#include "playback_queue.h"
#include "reporter.h"
#include "silent_pace.h"
#include "sound_thread_priority.h"
#include "thread_role.h"

namespace voicelib {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockBytes = kBlockSamples * sizeof(int16_t);
// Playback is two-channel, so that a radio can be heard in one ear.
constexpr std::size_t kPlaybackBlockBytes = kBlockBytes * kMaxChannels;
// Capture in half blocks: the server holds a quarter block in the source.
constexpr uint32_t kCaptureFragmentBytes = kBlockBytes / 2;
// A stream nobody has used for this long is corked, so that the server
// (and the sound card) may sleep; it is uncorked as soon as it is woken.
constexpr int kBlocksBeforeRest = 50;
const pa_sample_spec kCaptureSpec{PA_SAMPLE_S16LE, kSampleRate, 1};
const pa_sample_spec kPlaybackSpec{PA_SAMPLE_S16LE, kSampleRate, kMaxChannels};
// Connecting again after the server went: soon, then less and less often.
constexpr auto kFirstRetry = std::chrono::seconds(1);
constexpr auto kLongestRetry = std::chrono::seconds(5);

bool isPlayback(Direction direction) { return direction == Direction::Playback; }

template <class Duration>
pa_usec_t usec(Duration duration) {
    return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

// A time event `after` from now.
struct timeval fromNow(pa_usec_t after) {
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, after);
    return when;
}

}  // namespace

class PulseStream;

// A sink or source as listed: its description, its name, and whether it is
// a sink's monitor.
struct Listed {
    DeviceInfo info;
    bool monitor = false;
};

// A connection to the server and its thread. Everything below runs under
// the thread's lock: callers take it, the thread holds it while it calls us.
// Only the one that reports says how the server is (status and log).
struct PulseBackend::Server {
    Server(pa_threaded_mainloop* loop, const Reporter& log, bool reports)
        : loop(loop), api(pa_threaded_mainloop_get_api(loop)), log(log), reports(reports) {}
    ~Server() {
        pa_threaded_mainloop_stop(loop);
        for (pa_time_event* event : {retry, silentClock}) {
            if (event) api->time_free(event);
        }
        dropContext();
        pa_threaded_mainloop_free(loop);
    }

    // Starts connecting a new context; the state callback goes on from there.
    void connect();
    void dropContext() {
        if (!context) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    // The context connected, or failed, or did not answer in time.
    void contextReady();
    void contextLost();
    void planRetry();
    // Streams without a device ask for their blocks on this clock.
    void runSilentClock();
    void tickSilentClock();
    // Lists every device again, then opens every stream on its device.
    void reopenStreams();
    void reopenListed();
    void setUp(bool nowUp) {
        up = nowUp;
        if (reports) log.soundStatus(nowUp ? 1 : 0);
    }

    // Waits until done() (the thread wakes us at each change) or the
    // answer time is up; false then.
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + kAnswerTime;
        if (done()) return true;
        const struct timeval when = fromNow(usec(kAnswerTime));
        pa_time_event* alarm = api->time_new(
            api, &when, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
                static_cast<Server*>(self)->wake();
            },
            this);
        bool finished = false;
        while (!(finished = done()) && Clock::now() < deadline) pa_threaded_mainloop_wait(loop);
        api->time_free(alarm);
        return finished;
    }
    // Waits for the operation (and lets it go); false when it failed or the
    // server did not answer in time (it is then cancelled: no callback comes).
    bool await(pa_operation* operation) {
        if (!operation) return false;
        const bool ended = waitFor([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!ended) pa_operation_cancel(operation);
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }
    void wake() { pa_threaded_mainloop_signal(loop, 0); }
    std::string lastError() const {
        return context ? pa_strerror(pa_context_errno(context)) : "the sound server does not answer";
    }

    pa_threaded_mainloop* const loop;
    pa_mainloop_api* const api;
    const Reporter& log;
    const bool reports;
    pa_context* context = nullptr;  // the current one; a new one for each attempt
    bool up = false;                // the context is ready
    bool connecting = false;        // an attempt is under way
    bool refused = false;           // an attempt failed (rather than timed out)
    bool pipewire = false;          // the server is PipeWire's
    bool away = false;              // it did not answer, or went: coming back is news
    int attempts = 0;               // since the server was last up
    pa_time_event* retry = nullptr;  // the next attempt, or the present one's time limit
    pa_time_event* silentClock = nullptr;
    std::vector<PulseStream*> streams;
    // Every device, while the streams are opened again.
    std::vector<Listed> sinks, sources;
    int listingsDue = 0;
};

namespace {

using Server = PulseBackend::Server;

struct Listing {
    Server* server;
    std::vector<Listed> devices;
};

Listed entry(const platform::PulseDevice& device) { return {{device.description, device.name}, device.monitor}; }

Listed sinkEntry(const pa_sink_info* sink) { return entry(platform::SinkDevice(*sink)); }

Listed sourceEntry(const pa_source_info* source) { return entry(platform::SourceDevice(*source)); }

void onSinkListed(pa_context*, const pa_sink_info* sink, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol) {
        listing->server->wake();
        return;
    }
    listing->devices.push_back(sinkEntry(sink));
}

void onSourceListed(pa_context*, const pa_source_info* source, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol) {
        listing->server->wake();
        return;
    }
    listing->devices.push_back(sourceEntry(source));
}

struct Defaults {
    Server* server;
    std::string sink, source;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* defaults = static_cast<Defaults*>(data);
    if (info) {
        defaults->sink = info->default_sink_name ? info->default_sink_name : "";
        defaults->source = info->default_source_name ? info->default_source_name : "";
    }
    defaults->server->wake();
}

// Under the lock.
std::vector<Listed> listDevices(Server& server, Direction direction) {
    if (!server.up) return {};
    Listing listing{&server, {}};
    const bool listed = server.await(
        isPlayback(direction) ? pa_context_get_sink_info_list(server.context, onSinkListed, &listing)
                              : pa_context_get_source_info_list(server.context, onSourceListed, &listing));
    if (!listed) return {};
    return listing.devices;
}

// The devices as the player sees them: no monitors, each name its own.
std::vector<DeviceInfo> named(const std::vector<Listed>& listed) {
    std::vector<DeviceInfo> devices;
    for (const Listed& device : listed) {
        if (!device.monitor) devices.push_back(device.info);
    }
    return withDistinctNames(std::move(devices));
}

}  // namespace

// One stream of a device. It plays on (records from) the chosen device, or
// the server's default while that device is away. Without a server it has
// no stream of the server's, and a playback stream's blocks are asked for
// on the silent clock.
class PulseStream : public DeviceStream {
public:
    PulseStream(Server& server, Direction direction, BlockPump& pump, std::string chosen)
        : server_(server), direction_(direction), pump_(pump), chosen_(std::move(chosen)) {}

    ~PulseStream() override {
        pa_threaded_mainloop_lock(server_.loop);
        auto& streams = server_.streams;
        streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
        retire();
        if (wakeEvent_) server_.api->io_free(wakeEvent_);
        // Each one a gap the player heard.
        if (underruns_ > 0) {
            server_.log.log(VOICE_LOG_WARNING, "sound device \"%s\" ran dry %u times while it played", deviceName(),
                            underruns_);
        }
        pa_threaded_mainloop_unlock(server_.loop);
    }

    // Under the lock: connects to the chosen device and waits until it runs.
    // With the server away the stream waits for it instead.
    unsigned open(std::string& why) {
        if (pump_.wakeFd() >= 0) {
            wakeEvent_ = server_.api->io_new(server_.api, pump_.wakeFd(), PA_IO_EVENT_INPUT, &PulseStream::onWake, this);
        }
        if (!server_.up) {
            becomeSilent();
            server_.streams.push_back(this);
            return VOICE_OK;
        }
        for (const DeviceInfo& device : named(listDevices(server_, direction_))) {
            if (device.id == chosen_) description_ = device.name;
        }
        queue_ = PlaybackQueue(server_.pipewire);
        opening_ = true;
        const bool connected = connect(chosen_.empty() ? nullptr : chosen_.c_str());
        const bool answered = connected && server_.waitFor([this] {
            return pa_stream_get_state(stream_) != PA_STREAM_CREATING;
        });
        opening_ = false;
        if (!connected || !answered || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            why = "the sound server cannot open \"" + chosen_ + "\": " +
                  (connected && !answered ? "it does not answer" : server_.lastError());
            retire();
            return VOICE_ERR_NO_DEVICE;
        }
        server_.streams.push_back(this);
        return VOICE_OK;
    }

    // Server thread: a sink or source has come.
    void deviceCame(Direction direction, const DeviceInfo& device) {
        if (direction != direction_ || !stream_ || !isChosen(device) || onChosenDevice()) return;
        chosen_ = device.id;
        const uint32_t index = pa_stream_get_index(stream_);
        pa_operation* move =
            isPlayback(direction_)
                ? pa_context_move_sink_input_by_name(server_.context, index, chosen_.c_str(), nullptr, nullptr)
                : pa_context_move_source_output_by_name(server_.context, index, chosen_.c_str(), nullptr, nullptr);
        if (move) pa_operation_unref(move);
        onDefault_ = false;
        server_.log.log(VOICE_LOG_WARNING, "sound device \"%s\" is back: the radios use it again", chosen_.c_str());
    }

    // Server thread: the server went; its streams went with it.
    void serverLost() {
        retire();
        becomeSilent();
    }

    // Server thread: the server is back, and these are its devices.
    void reopen(const std::vector<DeviceInfo>& sinks, const std::vector<DeviceInfo>& sources) {
        retire();
        onDefault_ = false;
        queue_ = PlaybackQueue(server_.pipewire);  // it may be another server now
        const std::vector<DeviceInfo>& devices = isPlayback(direction_) ? sinks : sources;
        const DeviceInfo* found = nullptr;
        for (const DeviceInfo& device : devices) {
            if (device.id == chosen_) found = &device;
        }
        for (const DeviceInfo& device : devices) {
            if (!found && isChosen(device)) found = &device;
        }
        if (chosen_.empty() || found) {
            if (found) chosen_ = found->id;
            if (!connect(chosen_.empty() ? nullptr : chosen_.c_str())) logNoDevice();
            return;
        }
        followDefault();
    }

    // Server thread, on the silent clock: the blocks due since the device
    // went, to nobody. True while the stream waits for a device.
    bool tickSilently(Clock::time_point now) {
        if (running_ || !isPlayback(direction_)) return false;
        for (long due = silent_.due(now); due > 0; --due) pump_.render(out_, kMaxChannels);
        return true;
    }

private:
    bool onChosenDevice() const {
        const char* device = pa_stream_get_device_name(stream_);
        return device && chosen_ == device;
    }

    // The device is the one chosen: by its name, or by its description
    // when the server gave it another name.
    bool isChosen(const DeviceInfo& device) const {
        return !chosen_.empty() && (device.id == chosen_ || (!description_.empty() && device.name == description_));
    }

    void becomeSilent() {
        running_ = false;
        silent_.restart(Clock::now());
        server_.runSilentClock();
    }

    // Under the lock.
    bool connect(const char* device) {
        const bool playback = isPlayback(direction_);
        stream_ = pa_stream_new(server_.context, "Zelm Client radios", playback ? &kPlaybackSpec : &kCaptureSpec,
                                nullptr);
        if (!stream_) return false;
        corked_ = false;
        padding_ = false;
        idleBlocks_ = 0;
        sent_ = kPlaybackBlockBytes;
        filled_ = 0;
        pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
        pa_stream_set_moved_callback(stream_, &PulseStream::onMoved, this);
        const pa_buffer_attr buffer = bufferAttributes();
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        int connected = -1;
        if (playback) {
            pa_stream_set_write_callback(stream_, &PulseStream::onWrite, this);
            pa_stream_set_underflow_callback(stream_, &PulseStream::onUnderflow, this);
            pa_stream_set_buffer_attr_callback(stream_, &PulseStream::onGranted, this);
            connected = pa_stream_connect_playback(stream_, device, &buffer, flags, nullptr, nullptr);
        } else {
            pa_stream_set_read_callback(stream_, &PulseStream::onRead, this);
            connected = pa_stream_connect_record(stream_, device, &buffer, flags);
        }
        if (connected == 0) return true;
        retire();
        return false;
    }

    // The playback queue as it stands now, and the capture fragment.
    pa_buffer_attr bufferAttributes() const {
        pa_buffer_attr buffer;
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.prebuf = 0;
        buffer.minreq = queue_.requestBytes();
        buffer.tlength = queue_.targetBytes();
        buffer.fragsize = kCaptureFragmentBytes;
        return buffer;
    }

    // Under the lock: the stream stops and calls us no more.
    void retire() {
        if (!stream_) return;
        cancelResize();
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_buffer_attr_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    static void onState(pa_stream* stream, void* self) {
        auto* owner = static_cast<PulseStream*>(self);
        owner->server_.wake();
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            owner->running_ = true;
            if (isPlayback(owner->direction_)) owner->takeGranted(nullptr);
        }
        if (state != PA_STREAM_FAILED || owner->opening_) return;  // an opening is the caller's to judge
        if (pa_context_get_state(owner->server_.context) != PA_CONTEXT_READY) {
            owner->serverLost();  // the whole server went: it is followed as such
            return;
        }
        // Killed under a running stream (its device has gone), or the
        // chosen device refused it after the server came back.
        if (owner->running_ || !owner->onDefault_) {
            owner->followDefault();
        } else {
            owner->retire();
            owner->becomeSilent();
            owner->logNoDevice();
        }
    }

    // The server moved the stream: its device went (the server's default
    // takes over), or the player moved it in the desktop's settings.
    static void onMoved(pa_stream* stream, void* self) {
        auto* owner = static_cast<PulseStream*>(self);
        const char* device = pa_stream_get_device_name(stream);
        if (!owner->chosen_.empty() && device && owner->chosen_ != device) owner->logGone();
        if (isPlayback(owner->direction_)) owner->takeGranted(nullptr);  // another sink, another queue
    }

    // The server changed the queue of its own accord.
    static void onGranted(pa_stream*, void* self) { static_cast<PulseStream*>(self)->takeGranted(nullptr); }

    // Server thread: reads back the queue the server granted, which the
    // stream plays with whatever was asked for, and logs it once per
    // change: with the reason it was asked for, or as the sink's. A queue
    // longer than the longest asked for delays the radios: worth a warning.
    void takeGranted(const char* why) {
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
        if (!granted || !queue_.grant(granted->tlength, granted->minreq)) return;
        const int milliseconds = queue_.grantedMilliseconds();
        if (why) {
            server_.log.log(VOICE_LOG_WARNING, "sound device \"%s\" %s %d ms", deviceName(), why, milliseconds);
            return;
        }
        const char* device = pa_stream_get_device_name(stream_);
        server_.log.log(queue_.grantedBeyondLongest() ? VOICE_LOG_WARNING : VOICE_LOG_INFO,
                        "sound device \"%s\" plays the radios with a queue of %d ms", device ? device : deviceName(),
                        milliseconds);
    }

    void logGone() {
        server_.log.log(VOICE_LOG_WARNING, "sound device \"%s\" is gone: the radios use the default device",
                        chosen_.c_str());
    }
    void logNoDevice() {
        server_.log.log(VOICE_LOG_ERROR, "the radios have no sound device: %s", server_.lastError().c_str());
    }

    // Servers that do not move the streams of a device that went kill them.
    void followDefault() {
        if (!chosen_.empty()) logGone();
        retire();
        becomeSilent();
        onDefault_ = true;
        if (!connect(nullptr)) logNoDevice();
    }

    // The server asks for bytes, which need not be whole blocks: a block is
    // rendered when the last one has gone out, and sent in the pieces asked
    // for. Writing more than asked would add to the delay for good.
    static void onWrite(pa_stream*, std::size_t bytes, void* self) {
        markSoundThread();
        auto* owner = static_cast<PulseStream*>(self);
        if (!owner->corked_) owner->write(bytes);  // a corked stream is written as it wakes
    }

    void write(std::size_t bytes) {
        const auto* block = reinterpret_cast<const uint8_t*>(out_);
        if (padding_) {
            // Waking to an empty queue: silence first, so that the first
            // block is heard as soon after it is rendered as any other.
            padding_ = false;
            const std::size_t request = queue_.grantedRequestBytes();
            const std::size_t silence = bytes > request ? bytes - request : 0;
            writeSilence(silence);
            bytes -= silence;
        }
        while (bytes > 0) {
            if (sent_ == kPlaybackBlockBytes) {
                countUse(pump_.render(out_, kMaxChannels).sounding);
                sent_ = 0;
                if (queue_.played()) resizeQueue("played a minute without a gap: its queue shrinks to");
            }
            const std::size_t count = std::min(bytes, kPlaybackBlockBytes - sent_);
            pa_stream_write(stream_, block + sent_, count, nullptr, 0, PA_SEEK_RELATIVE);
            sent_ += count;
            bytes -= count;
        }
        restWhenUnused();
    }

    // As long as the server's queue is: a block of silence at a time.
    void writeSilence(std::size_t bytes) {
        static const uint8_t silence[kPlaybackBlockBytes] = {};
        for (std::size_t count = 0; bytes > 0; bytes -= count) {
            count = std::min(bytes, sizeof silence);
            pa_stream_write(stream_, silence, count, nullptr, 0, PA_SEEK_RELATIVE);
        }
    }

    // Each one a gap the player heard, counted. One soon after another
    // grows the queue a step, so that a machine that keeps holding this
    // thread up is ridden over; a lone one leaves it as it is.
    static void onUnderflow(pa_stream*, void* self) {
        auto* owner = static_cast<PulseStream*>(self);
        ++owner->underruns_;
        if (owner->queue_.grow()) owner->resizeQueue("ran dry: its queue grows to");
    }

    // Asks for the queue as it stands now; the server's answer is logged.
    void resizeQueue(const char* why) {
        const pa_buffer_attr buffer = bufferAttributes();
        cancelResize();
        resizeReason_ = why;
        resizing_ = pa_stream_set_buffer_attr(stream_, &buffer, &PulseStream::onResized, this);
    }

    void cancelResize() {
        if (!resizing_) return;
        pa_operation_cancel(resizing_);  // no answer comes
        pa_operation_unref(resizing_);
        resizing_ = nullptr;
    }

    static void onResized(pa_stream*, int success, void* self) {
        auto* owner = static_cast<PulseStream*>(self);
        pa_operation_unref(owner->resizing_);
        owner->resizing_ = nullptr;
        if (success) owner->takeGranted(owner->resizeReason_);
    }

    const char* deviceName() const { return chosen_.empty() ? "default" : chosen_.c_str(); }

    static void onRead(pa_stream* stream, std::size_t, void* self) {
        markSoundThread();
        auto* owner = static_cast<PulseStream*>(self);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            // Sound that was on its way as the stream was corked is old.
            if (!owner->corked_) owner->take(static_cast<const uint8_t*>(data), bytes);  // null: a hole, silence
            pa_stream_drop(stream);
        }
        owner->restWhenUnused();
    }

    void take(const uint8_t* data, std::size_t bytes) {
        auto* block = reinterpret_cast<uint8_t*>(block_);
        for (std::size_t at = 0; at < bytes;) {
            const std::size_t count = std::min(bytes - at, kBlockBytes - filled_);
            if (data) {
                std::memcpy(block + filled_, data + at, count);
            } else {
                std::memset(block + filled_, 0, count);
            }
            filled_ += count;
            at += count;
            if (filled_ == kBlockBytes) {
                countUse(pump_.captured(block_));
                filled_ = 0;
            }
        }
    }

    void countUse(bool used) { idleBlocks_ = used ? 0 : idleBlocks_ + 1; }

    // Server thread: corks the stream once it has gone unused for a while.
    // A playback stream lets go of the silence it had queued.
    void restWhenUnused() {
        if (corked_ || !wakeEvent_ || idleBlocks_ < kBlocksBeforeRest) return;
        corked_ = true;
        if (pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(cork);
        if (!isPlayback(direction_)) return;
        if (pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(flush);
    }

    // Server thread: a client is about to use the stream again.
    static void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
        auto* owner = static_cast<PulseStream*>(self);
        uint64_t count = 0;
        (void)!read(fd, &count, sizeof count);
        owner->idleBlocks_ = 0;
        if (!owner->corked_ || !owner->stream_) return;
        owner->corked_ = false;
        owner->padding_ = true;
        owner->filled_ = 0;
        owner->sent_ = kPlaybackBlockBytes;
        // What the server asked for while the stream rested is written
        // before it plays again, so that it never plays an empty queue.
        if (isPlayback(owner->direction_)) {
            const std::size_t writable = pa_stream_writable_size(owner->stream_);
            if (writable != static_cast<std::size_t>(-1) && writable > 0) owner->write(writable);
        } else if (pa_operation* flush = pa_stream_flush(owner->stream_, nullptr, nullptr)) {
            pa_operation_unref(flush);  // what the server held from before it rested is old
        }
        if (pa_operation* uncork = pa_stream_cork(owner->stream_, 0, nullptr, nullptr)) pa_operation_unref(uncork);
    }

    Server& server_;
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
    std::size_t filled_ = 0;        // capture: bytes of the block taken so far
    std::size_t sent_ = kPlaybackBlockBytes;  // playback: bytes of the block written so far
    pa_io_event* wakeEvent_ = nullptr;  // none: the stream never rests
    bool corked_ = false;
    bool padding_ = false;  // woken: the first write is padded
    pa_operation* resizing_ = nullptr;  // the queue asked for, not yet granted
    const char* resizeReason_ = nullptr;
    int idleBlocks_ = 0;  // blocks in a row that nobody used
    unsigned underruns_ = 0;
    PlaybackQueue queue_{false};
};

namespace {

void onArrivalSink(pa_context*, const pa_sink_info* sink, int eol, void* data) {
    if (eol || !sink) return;
    for (PulseStream* stream : static_cast<Server*>(data)->streams) {
        stream->deviceCame(Direction::Playback, sinkEntry(sink).info);
    }
}

void onArrivalSource(pa_context*, const pa_source_info* source, int eol, void* data) {
    if (eol || !source) return;
    for (PulseStream* stream : static_cast<Server*>(data)->streams) {
        stream->deviceCame(Direction::Capture, sourceEntry(source).info);
    }
}

// Server thread: a sink or source came; streams that wait for it go back.
void onServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data) {
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    pa_operation* operation = nullptr;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        operation = pa_context_get_sink_info_by_index(context, index, onArrivalSink, data);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        operation = pa_context_get_source_info_by_index(context, index, onArrivalSource, data);
    }
    if (operation) pa_operation_unref(operation);
}

// PipeWire's pulse server names itself "PulseAudio (on PipeWire x.y.z)".
void onServerKind(pa_context*, const pa_server_info* info, void* data) {
    static_cast<Server*>(data)->pipewire = info && info->server_name && std::strstr(info->server_name, "PipeWire");
}

void onContextState(pa_context* context, void* data) {
    auto* server = static_cast<Server*>(data);
    server->wake();
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) server->contextReady();
    if (!PA_CONTEXT_IS_GOOD(state)) server->contextLost();
}

// The present attempt took too long, or the next one is due.
void onRetryTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* server = static_cast<Server*>(data);
    server->api->time_restart(server->retry, nullptr);
    if (server->connecting) {
        server->connecting = false;
        server->dropContext();
        server->planRetry();
        return;
    }
    server->connect();
}

void onSilentTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    static_cast<Server*>(data)->tickSilentClock();
}

template <class Info>
void onRelisted(pa_context*, const Info* info, int eol, void* data, std::vector<Listed> Server::*list,
                Listed (*entry)(const Info*)) {
    auto* server = static_cast<Server*>(data);
    if (!eol && info) {
        (server->*list).push_back(entry(info));
        return;
    }
    if (--server->listingsDue == 0) server->reopenListed();
}

}  // namespace

void Server::connect() {
    dropContext();
    context = pa_context_new(api, "Zelm Client");
    if (context) pa_context_set_state_callback(context, onContextState, this);
    connecting = true;
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // No server to try: refused, as one that turns us away.
        connecting = false;
        refused = true;
        dropContext();
        planRetry();
        return;
    }
    // The attempt's time limit.
    const struct timeval when = fromNow(usec(kAnswerTime));
    api->time_restart(retry, &when);
}

void Server::contextReady() {
    api->time_restart(retry, nullptr);
    connecting = false;
    attempts = 0;
    pa_context_set_subscribe_callback(context, onServerEvent, this);
    pa_operation* subscribed = pa_context_subscribe(
        context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
        nullptr, nullptr);
    if (subscribed) pa_operation_unref(subscribed);
    // Answered before any listing asked for after it, so known by the time
    // a stream opens.
    if (pa_operation* asked = pa_context_get_server_info(context, onServerKind, this)) pa_operation_unref(asked);
    setUp(true);
    if (away) reopenStreams();
    away = false;
}

void Server::contextLost() {
    connecting = false;
    refused = true;
    if (up) {
        if (reports) {
            log.log(VOICE_LOG_WARNING, "the sound server is gone (%s): no sound device works until it is back",
                    lastError().c_str());
        }
        for (PulseStream* stream : streams) stream->serverLost();
        away = true;
        setUp(false);
    }
    // Not let go here: the context is still calling us. The retry does.
    api->time_restart(retry, nullptr);
    planRetry();
}

void Server::planRetry() {
    const auto delay = std::min<std::chrono::milliseconds>(kFirstRetry * (1 << std::min(attempts, 3)), kLongestRetry);
    ++attempts;
    const struct timeval when = fromNow(usec(delay));
    api->time_restart(retry, &when);
}

void Server::runSilentClock() {
    const struct timeval when = fromNow(usec(kSilentTick));
    api->time_restart(silentClock, &when);
}

void Server::tickSilentClock() {
    const auto now = Clock::now();
    bool waiting = false;
    for (PulseStream* stream : streams) waiting = stream->tickSilently(now) || waiting;
    if (waiting) {
        runSilentClock();
    } else {
        api->time_restart(silentClock, nullptr);
    }
}

void Server::reopenStreams() {
    sinks.clear();
    sources.clear();
    listingsDue = 0;
    auto sinkDone = [](pa_context* c, const pa_sink_info* i, int eol, void* d) {
        onRelisted(c, i, eol, d, &Server::sinks, sinkEntry);
    };
    auto sourceDone = [](pa_context* c, const pa_source_info* i, int eol, void* d) {
        onRelisted(c, i, eol, d, &Server::sources, sourceEntry);
    };
    for (pa_operation* operation : {pa_context_get_sink_info_list(context, sinkDone, this),
                                    pa_context_get_source_info_list(context, sourceDone, this)}) {
        if (!operation) continue;
        ++listingsDue;
        pa_operation_unref(operation);
    }
    if (listingsDue == 0) reopenListed();
}

void Server::reopenListed() {
    const std::vector<DeviceInfo> sinkNames = named(sinks), sourceNames = named(sources);
    for (PulseStream* stream : streams) stream->reopen(sinkNames, sourceNames);
    if (reports) log.log(VOICE_LOG_WARNING, "the sound server is back: sound works again");
}

namespace {

// Starts a connection's thread and its first attempt; null without a thread.
std::unique_ptr<Server> launch(const Reporter& log, bool reports) {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop) return nullptr;
    auto server = std::make_unique<Server>(loop, log, reports);
    server->retry = server->api->time_new(server->api, nullptr, onRetryTime, server.get());
    server->silentClock = server->api->time_new(server->api, nullptr, onSilentTick, server.get());
    if (pa_threaded_mainloop_start(loop) < 0) return nullptr;
    pa_threaded_mainloop_lock(loop);
    // Each stream runs on its server connection's thread: made real-time
    // as it first runs, before any stream.
    pa_mainloop_api_once(
        server->api,
        [](pa_mainloop_api*, void* self) {
            const auto* server = static_cast<Server*>(self);
            raiseSoundThread(server->log, server->reports ? "the playback streams" : "the capture streams");
        },
        server.get());
    server->connect();
    pa_threaded_mainloop_unlock(loop);
    return server;
}

// Waits for the first attempt, unless told not to. True when the reporting
// connection was refused at once: no server is there. Any other that is not
// up is tried again in the background (the recorder's server is there: it
// answered the other connection).
bool absentAfterFirstAttempt(Server& server, bool wait) {
    pa_threaded_mainloop_lock(server.loop);
    if (wait) server.waitFor([&] { return server.up || server.refused; });
    const bool ready = server.up;
    const bool absent = !ready && server.refused && server.reports;
    if (!ready && !absent) {
        server.away = true;
        if (server.reports) {
            server.log.log(VOICE_LOG_WARNING,
                           "the sound server does not answer within %d s: no sound device works until it does; "
                           "trying again in the background",
                           static_cast<int>(PulseBackend::kAnswerTime.count()));
        }
        server.setUp(false);
    }
    pa_threaded_mainloop_unlock(server.loop);
    return absent;
}

}  // namespace

std::unique_ptr<PulseBackend> PulseBackend::start(const Reporter& log) {
    // The microphones have a connection of their own: PipeWire's pulse
    // server holds a connection's recorded sound back while it has anything
    // else to send on it, and the playback streams' requests would then
    // hand the microphones' sound over late and in bursts.
    std::unique_ptr<Server> server = launch(log, true);
    std::unique_ptr<Server> recorder = launch(log, false);
    if (!server || !recorder) return nullptr;
    // Refused at once: no server is there, and the mode is not offered.
    if (absentAfterFirstAttempt(*server, true)) return nullptr;
    // A server that answered one connection answers the other at once.
    absentAfterFirstAttempt(*recorder, server->up);
    return std::unique_ptr<PulseBackend>(new PulseBackend(std::move(server), std::move(recorder)));
}

PulseBackend::PulseBackend(std::unique_ptr<Server> server, std::unique_ptr<Server> recorder)
    : server_(std::move(server)), recorder_(std::move(recorder)) {}

PulseBackend::~PulseBackend() = default;

bool PulseBackend::serverAway() const {
    pa_threaded_mainloop_lock(server_->loop);
    const bool away = !server_->up;
    pa_threaded_mainloop_unlock(server_->loop);
    return away;
}

std::vector<DeviceInfo> PulseBackend::devices(Direction direction) {
    pa_threaded_mainloop_lock(server_->loop);
    const std::vector<Listed> listed = listDevices(*server_, direction);
    pa_threaded_mainloop_unlock(server_->loop);
    return named(listed);
}

unsigned PulseBackend::defaultDevice(Direction direction, DeviceInfo& device) {
    pa_threaded_mainloop_lock(server_->loop);
    Defaults defaults{server_.get(), "", ""};
    const bool asked =
        server_->up && server_->await(pa_context_get_server_info(server_->context, onServerInfo, &defaults));
    const std::vector<Listed> listed = asked ? listDevices(*server_, direction) : std::vector<Listed>();
    pa_threaded_mainloop_unlock(server_->loop);
    const std::string& name = isPlayback(direction) ? defaults.sink : defaults.source;
    // A sink's monitor too: a server without microphones records from it.
    for (const Listed& candidate : listed) {
        if (candidate.info.id == name) device = candidate.info;
    }
    for (const DeviceInfo& candidate : named(listed)) {
        if (candidate.id == name) device = candidate;
    }
    return device.id == name && !name.empty() ? VOICE_OK : VOICE_ERR_NO_DEVICE;
}

unsigned PulseBackend::open(Direction direction, const std::string& id, BlockPump& pump,
                            std::unique_ptr<DeviceStream>& stream, std::string& why) {
    Server& on = isPlayback(direction) ? *server_ : *recorder_;
    auto opened = std::make_unique<PulseStream>(on, direction, pump, id);
    pa_threaded_mainloop_lock(on.loop);
    const unsigned code = opened->open(why);
    pa_threaded_mainloop_unlock(on.loop);
    if (code != VOICE_OK) return code;
    stream = std::move(opened);
    return VOICE_OK;
}

}  // namespace voicelib
