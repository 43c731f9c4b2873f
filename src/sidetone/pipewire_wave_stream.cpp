/*
 * Plays the sidetone through a PipeWire output stream. The queue's thread calls Write, which
 * copies bytes into a single-producer, single-consumer ring. The graph's data thread runs
 * OnProcess, which drains that ring into each buffer and pads the rest with silence. Open, called
 * once after construction, starts the thread loop, connects, may list playback nodes to resolve
 * the device name, connects the stream and waits for it to be made. Callbacks on the loop's thread
 * set synced_, state_ or gone_ and signal the loop, which wakes WaitFor; once gone_ is set, Write
 * refuses.
 */
#include "sidetone/pipewire_wave_stream.h"

#include "platform/pipewire_devices.h"
#include "platform/realtime.h"
#include "platform/sound_server_answer_time.h"
#include "sidetone/playback_device_names.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/ringbuffer.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace sidetone {

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameBytes = 2;  // 16-bit mono
// Four of the player's 8192-byte blocks; what finds no room is dropped.
constexpr uint32_t kRingBytes = 32768;
// The masks `at & (kRingBytes - 1)` below wrap indices into the ring only because the size is a
// power of two.
static_assert((kRingBytes & (kRingBytes - 1)) == 0, "the ring's size is a power of two");

class PipeWireWaveStream : public SoundServerStream {
public:
    PipeWireWaveStream();
    ~PipeWireWaveStream() override;
    PipeWireWaveStream(const PipeWireWaveStream&) = delete;
    PipeWireWaveStream& operator=(const PipeWireWaveStream&) = delete;

    // Connects, finds the device's node and waits until the stream is made.
    bool Open(const std::string& device);
    bool Write(const char* data, uint32_t bytes) override;

private:
    bool StartDataThread();
    // Under the loop's lock: waits until done() or the answer time is up.
    bool WaitFor(const std::function<bool()>& done);
    // The sinks as the voice library lists them.
    bool ListSinks(std::vector<PulseSink>& sinks);
    bool Connect(const std::string& node);

    static void OnCoreDone(void* self, uint32_t id, int seq);
    static void OnCoreError(void* self, uint32_t id, int seq, int res, const char* message);
    static void OnGlobal(void* self, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                         const spa_dict* props);
    static void OnStateChanged(void* self, pw_stream_state old, pw_stream_state state, const char* error);
    static void OnProcess(void* self);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{}, streamListener_{};
    // The sequence of the last pw_core_sync. OnCoreDone matches it, so only that round trip's
    // reply sets synced_.
    int syncSeq_ = -1;
    bool synced_ = false;
    std::vector<PulseSink>* listing_ = nullptr;  // while the sinks are listed
    pw_stream_state state_ = PW_STREAM_STATE_CONNECTING;
    // Atomic because Write reads it on the queue's thread while callbacks set it on the loop's
    // thread.
    std::atomic<bool> gone_{false};  // the server or the stream ended
    // The queue's thread writes, the graph's data thread reads.
    spa_ringbuffer ring_ = SPA_RINGBUFFER_INIT();
    char sound_[kRingBytes] = {};
};

// pw_init runs once per process, however many streams are made. A failed loop or context leaves
// context_ null, and Open then returns false.
PipeWireWaveStream::PipeWireWaveStream() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    loop_ = pw_thread_loop_new("zelm-sidetone", nullptr);
    if (loop_)
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
}

// The loop is stopped first so that no callback runs while the stream, core and context are
// destroyed after it. A null loop_ means nothing else was created.
PipeWireWaveStream::~PipeWireWaveStream() {
    if (!loop_)
        return;
    pw_thread_loop_stop(loop_);
    if (stream_)
        pw_stream_destroy(stream_);
    if (core_)
        pw_core_disconnect(core_);
    if (context_)
        pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

// The event tables are static because PipeWire keeps a pointer to them for as long as the listener
// stays attached.
bool PipeWireWaveStream::Open(const std::string& device) {
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = &PipeWireWaveStream::OnCoreDone;
        events.error = &PipeWireWaveStream::OnCoreError;
        return events;
    }();
    if (!context_ || pw_thread_loop_start(loop_) < 0)
        return false;
    // Everything from connecting to the stream being made runs under the loop's lock; WaitFor
    // releases it while it waits, so the callbacks can run.
    pw_thread_loop_lock(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    bool opened = false;
    // Only once the server answers: a retry while it is away costs nothing.
    if (core_ && StartDataThread()) {
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        std::vector<PulseSink> sinks;
        const PulseSink* sink = nullptr;
        // The session's default is the stream's default: no name needed for it.
        if (!device.empty() && ListSinks(sinks))
            sink = SinkOf(device, sinks, "");
        opened = Connect(sink ? sink->name : "");
    }
    pw_thread_loop_unlock(loop_);
    return opened;
}

// The stream's sound runs on the context's data thread, in the radios'
// short cycle: started now and made real-time on itself (the bus may hold
// it up to a second, before any sound) as the radios' is.
bool PipeWireWaveStream::StartDataThread() {
    pw_data_loop* data = pw_context_get_data_loop(context_);
    if (pw_data_loop_start(data) < 0)
        return false;
    // Queued without blocking (the false argument), so Open goes on while the lambda runs on the
    // data thread and makes that thread real-time.
    pw_loop_invoke(pw_data_loop_get_loop(data),
                   [](spa_loop*, bool, uint32_t, const void*, size_t, void*) {
                       const platform::RealtimeOutcome outcome =
                           platform::makeThreadRealtime(platform::kSoundThreadPriority);
                       wxLogMessage("PrepareSidetone: sound thread of the wave sidetone: %s",
                                    outcome.describe().c_str());
                       return 0;
                   },
                   0, nullptr, 0, false, nullptr);
    return true;
}

// The deadline is computed once, so the whole wait is bounded by kSoundServerAnswerTime, not each
// wake-up. The loop tests done() again after each signal, because state changes and errors also
// signal. The final done() counts a condition met just before the timeout.
bool PipeWireWaveStream::WaitFor(const std::function<bool()>& done) {
    timespec deadline{};
    pw_thread_loop_get_time(
        loop_, &deadline,
        std::chrono::duration_cast<std::chrono::nanoseconds>(platform::kSoundServerAnswerTime).count());
    while (!done() && !gone_) {
        if (pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT)
            break;
    }
    return done();
}

// The registry announces the existing globals, and the done reply to the sync that follows marks
// the end of that announcement. Until then, OnGlobal appends to `sinks` through listing_.
bool PipeWireWaveStream::ListSinks(std::vector<PulseSink>& sinks) {
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = &PipeWireWaveStream::OnGlobal;
        return events;
    }();
    pw_registry* registry = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (!registry)
        return false;
    spa_hook listener{};
    listing_ = &sinks;
    pw_registry_add_listener(registry, &listener, &registryEvents, this);
    // Cleared before the sync, so the wait below ends only on this round trip's reply.
    synced_ = false;
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    const bool listed = WaitFor([this] { return synced_; });
    listing_ = nullptr;
    spa_hook_remove(&listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    platform::TellApart(sinks);
    return listed;
}

// Targets `node` only when one is given. RT_PROCESS runs OnProcess on the data thread, and
// MAP_BUFFERS gives it mapped memory in data.data. The one EnumFormat offered is 16-bit
// little-endian mono at 48 kHz.
bool PipeWireWaveStream::Connect(const std::string& node) {
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &PipeWireWaveStream::OnStateChanged;
        events.process = &PipeWireWaveStream::OnProcess;
        return events;
    }();
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
                          "Communication", PW_KEY_NODE_LATENCY, platform::kPipeWireCycle, nullptr);
    if (!node.empty())
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, node.c_str());
    stream_ = pw_stream_new(core_, "Zelm Client sidetone", props);
    if (!stream_)
        return false;
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_S16_LE;
    format.rate = kRate;
    format.channels = 1;
    format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    // Room for the single format param built below.
    uint8_t pod[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
        return false;
    // Paused or streaming means the stream is connected and its format agreed; any later state
    // change is handled by OnStateChanged.
    return WaitFor([this] { return state_ == PW_STREAM_STATE_PAUSED || state_ == PW_STREAM_STATE_STREAMING; });
}

// Never blocks: it writes only as much as the ring has room for and drops the rest. Example: with
// 30000 bytes held, an 8192-byte block keeps its first 2768 bytes. It returns true even then; it
// returns false only once gone_ is set. A negative fill counts as empty.
bool PipeWireWaveStream::Write(const char* data, uint32_t bytes) {
    if (gone_)
        return false;
    uint32_t at = 0;
    const int32_t filled = spa_ringbuffer_get_write_index(&ring_, &at);
    bytes = std::min(bytes, kRingBytes - static_cast<uint32_t>(std::max(filled, 0)));
    spa_ringbuffer_write_data(&ring_, sound_, kRingBytes, at & (kRingBytes - 1), data, bytes);
    spa_ringbuffer_write_update(&ring_, at + bytes);
    return true;
}

// Only the reply to this stream's own sync on the core counts.
void PipeWireWaveStream::OnCoreDone(void* self, uint32_t id, int seq) {
    auto* stream = static_cast<PipeWireWaveStream*>(self);
    if (id == PW_ID_CORE && seq == stream->syncSeq_) {
        stream->synced_ = true;
        pw_thread_loop_signal(stream->loop_, false);
    }
}

// Only a broken connection (EPIPE on the core) marks the stream gone; the signal ends a pending
// WaitFor at once.
void PipeWireWaveStream::OnCoreError(void* self, uint32_t id, int, int res, const char*) {
    auto* stream = static_cast<PipeWireWaveStream*>(self);
    if (id == PW_ID_CORE && res == -EPIPE) {
        stream->gone_ = true;
        pw_thread_loop_signal(stream->loop_, false);
    }
}

// Keeps a global only while sinks are being listed, only when it is a node, and only when
// PipeWireDeviceOf reads it as a playback device; the global's id becomes the sink's index.
void PipeWireWaveStream::OnGlobal(void* self, uint32_t id, uint32_t, const char* type, uint32_t,
                                  const spa_dict* props) {
    auto* stream = static_cast<PipeWireWaveStream*>(self);
    platform::PipeWireDevice device;
    if (!stream->listing_ || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 ||
        !platform::PipeWireDeviceOf(props, device) || !device.playback)
        return;
    PulseSink sink;
    sink.index = id;
    sink.name = device.name;
    sink.description = device.description;
    stream->listing_->push_back(sink);
}

// An error always marks the stream gone. Unconnected marks it gone only on a change into that
// state, not on a repeated report.
void PipeWireWaveStream::OnStateChanged(void* self, pw_stream_state, pw_stream_state state, const char*) {
    auto* stream = static_cast<PipeWireWaveStream*>(self);
    if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && stream->state_ != state))
        stream->gone_ = true;
    stream->state_ = state;
    pw_thread_loop_signal(stream->loop_, false);
}

// The graph's data thread: what the ring holds, then silence.
void PipeWireWaveStream::OnProcess(void* self) {
    // The size is rounded down to whole frames, then capped by the frames requested. Example: a
    // maxsize of 8191 gives 8190 bytes, and a request for 256 frames cuts that to 512. A short
    // ring leaves zeros in the rest of the buffer, so an underrun plays silence.
    auto* stream = static_cast<PipeWireWaveStream*>(self);
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream->stream_);
    if (!buffer)
        return;
    spa_data& data = buffer->buffer->datas[0];
    if (data.data && data.chunk) {
        uint32_t bytes = data.maxsize - data.maxsize % kFrameBytes;
        if (buffer->requested)
            bytes = std::min<uint32_t>(bytes, static_cast<uint32_t>(buffer->requested) * kFrameBytes);
        uint32_t at = 0;
        const int32_t held = spa_ringbuffer_get_read_index(&stream->ring_, &at);
        const uint32_t taken = std::min(bytes, static_cast<uint32_t>(std::max(held, 0)));
        char* out = static_cast<char*>(data.data);
        spa_ringbuffer_read_data(&stream->ring_, stream->sound_, kRingBytes, at & (kRingBytes - 1), out, taken);
        spa_ringbuffer_read_update(&stream->ring_, at + taken);
        std::memset(out + taken, 0, bytes - taken);
        data.chunk->offset = 0;
        data.chunk->stride = kFrameBytes;
        data.chunk->size = bytes;
    }
    // Every buffer that was dequeued is queued back, even one whose data could not be filled.
    pw_stream_queue_buffer(stream->stream_, buffer);
}

}  // namespace

// Returns null when Open fails; the unique_ptr then destroys the partly built stream.
std::unique_ptr<SoundServerStream> OpenPipeWireWaveStream(const std::string& device) {
    auto stream = std::make_unique<PipeWireWaveStream>();
    if (!stream->Open(device))
        return nullptr;
    return stream;
}

}  // namespace sidetone
