#include "pulse_backend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

#include "audio_format.h"
#include "reporter.h"
#include "thread_role.h"

namespace voicelib {

namespace {

constexpr std::size_t kBlockBytes = kBlockSamples * sizeof(int16_t);
// Two blocks queued for the sink: enough to ride over a late wake-up of
// the server connection's thread, short enough for a radio.
constexpr uint32_t kPlaybackBlocks = 2;
const pa_sample_spec kSpec{PA_SAMPLE_S16LE, kSampleRate, 1};

bool isPlayback(Direction direction) { return direction == Direction::Playback; }

}  // namespace

class PulseStream;

// The connection to the server and its thread. Everything below runs under
// the thread's lock: callers take it, the thread holds it while it calls us.
struct PulseBackend::Server {
    Server(pa_threaded_mainloop* loop, pa_context* context, const Reporter& log)
        : loop(loop), context(context), log(log) {}
    ~Server() {
        pa_threaded_mainloop_stop(loop);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_free(loop);
    }

    // Waits for the operation (and lets it go); false when it failed.
    bool await(pa_operation* operation) {
        if (!operation) return false;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }
    void wake() { pa_threaded_mainloop_signal(loop, 0); }

    pa_threaded_mainloop* const loop;
    pa_context* const context;
    const Reporter& log;
    std::vector<PulseStream*> streams;
};

namespace {

using Server = PulseBackend::Server;

// A sink or source as listed: its description, its name, and whether it is
// a sink's monitor.
struct Listed {
    DeviceInfo info;
    bool monitor = false;
};

struct Listing {
    Server* server;
    std::vector<Listed> devices;
};

void onSinkListed(pa_context*, const pa_sink_info* sink, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol) {
        listing->server->wake();
        return;
    }
    listing->devices.push_back({{sink->description ? sink->description : sink->name, sink->name}, false});
}

void onSourceListed(pa_context*, const pa_source_info* source, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol) {
        listing->server->wake();
        return;
    }
    listing->devices.push_back({{source->description ? source->description : source->name, source->name},
                                source->monitor_of_sink != PA_INVALID_INDEX});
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
    Listing listing{&server, {}};
    const bool listed = server.await(
        isPlayback(direction) ? pa_context_get_sink_info_list(server.context, onSinkListed, &listing)
                              : pa_context_get_source_info_list(server.context, onSourceListed, &listing));
    if (!listed) return {};
    return listing.devices;
}

}  // namespace

// One stream of a device. It plays on (records from) the chosen device, or
// the server's default while that device is away.
class PulseStream : public DeviceStream {
public:
    PulseStream(Server& server, Direction direction, BlockPump& pump, std::string chosen)
        : server_(server), direction_(direction), pump_(pump), chosen_(std::move(chosen)) {}

    ~PulseStream() override {
        pa_threaded_mainloop_lock(server_.loop);
        auto& streams = server_.streams;
        streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
        retire();
        pa_threaded_mainloop_unlock(server_.loop);
    }

    // Under the lock: connects to the chosen device and waits until it runs.
    unsigned open(std::string& why) {
        if (!connect(chosen_.c_str())) {
            why = "the sound server cannot open \"" + chosen_ + "\": " + pa_strerror(pa_context_errno(server_.context));
            return VOICE_ERR_NO_DEVICE;
        }
        while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(server_.loop);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            why = "the sound server cannot open \"" + chosen_ + "\": " + pa_strerror(pa_context_errno(server_.context));
            retire();
            return VOICE_ERR_NO_DEVICE;
        }
        server_.streams.push_back(this);
        return VOICE_OK;
    }

    // Server thread: a sink or source of that name has come.
    void deviceCame(Direction direction, const std::string& name) {
        if (direction != direction_ || name != chosen_ || !stream_ || onChosenDevice()) return;
        const uint32_t index = pa_stream_get_index(stream_);
        pa_operation* move =
            isPlayback(direction_)
                ? pa_context_move_sink_input_by_name(server_.context, index, chosen_.c_str(), nullptr, nullptr)
                : pa_context_move_source_output_by_name(server_.context, index, chosen_.c_str(), nullptr, nullptr);
        if (move) pa_operation_unref(move);
        server_.log.log(VOICE_LOG_WARNING, "sound device \"%s\" is back: the radios use it again", chosen_.c_str());
    }

private:
    bool onChosenDevice() const {
        const char* device = pa_stream_get_device_name(stream_);
        return device && chosen_ == device;
    }

    // Under the lock.
    bool connect(const char* device) {
        stream_ = pa_stream_new(server_.context, "Zelm Client radios", &kSpec, nullptr);
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
        pa_stream_set_moved_callback(stream_, &PulseStream::onMoved, this);
        pa_buffer_attr buffer;
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.prebuf = static_cast<uint32_t>(-1);
        buffer.minreq = kBlockBytes;
        buffer.tlength = kPlaybackBlocks * kBlockBytes;
        buffer.fragsize = kBlockBytes;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        int connected = -1;
        if (isPlayback(direction_)) {
            pa_stream_set_write_callback(stream_, &PulseStream::onWrite, this);
            connected = pa_stream_connect_playback(stream_, device, &buffer, flags, nullptr, nullptr);
        } else {
            pa_stream_set_read_callback(stream_, &PulseStream::onRead, this);
            connected = pa_stream_connect_record(stream_, device, &buffer, flags);
        }
        if (connected == 0) return true;
        retire();
        return false;
    }

    // Under the lock: the stream stops and calls us no more.
    void retire() {
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    static void onState(pa_stream* stream, void* self) {
        auto* owner = static_cast<PulseStream*>(self);
        owner->server_.wake();
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) owner->running_ = true;
        // Killed under a running stream: its device has gone.
        if (state == PA_STREAM_FAILED && owner->running_) owner->followDefault();
    }

    // The server moved the stream: its device went (the server's default
    // takes over), or the player moved it in the desktop's settings.
    static void onMoved(pa_stream* stream, void* self) {
        auto* owner = static_cast<PulseStream*>(self);
        const char* device = pa_stream_get_device_name(stream);
        if (!owner->chosen_.empty() && device && owner->chosen_ != device) owner->logGone();
    }

    void logGone() {
        server_.log.log(VOICE_LOG_WARNING, "sound device \"%s\" is gone: the radios use the default device",
                        chosen_.c_str());
    }

    // Servers that do not move the streams of a device that went kill them.
    void followDefault() {
        logGone();
        retire();
        running_ = false;
        if (!connect(nullptr)) {
            server_.log.log(VOICE_LOG_ERROR, "the radios have no sound device: %s",
                            pa_strerror(pa_context_errno(server_.context)));
        }
    }

    static void onWrite(pa_stream* stream, std::size_t bytes, void* self) {
        markSoundThread();
        auto* owner = static_cast<PulseStream*>(self);
        for (std::size_t written = 0; written < bytes; written += kBlockBytes) {
            owner->pump_.render(owner->block_);
            pa_stream_write(stream, owner->block_, kBlockBytes, nullptr, 0, PA_SEEK_RELATIVE);
        }
    }

    static void onRead(pa_stream* stream, std::size_t, void* self) {
        markSoundThread();
        auto* owner = static_cast<PulseStream*>(self);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            owner->take(static_cast<const uint8_t*>(data), bytes);  // null: a hole, heard as silence
            pa_stream_drop(stream);
        }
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
                pump_.captured(block_);
                filled_ = 0;
            }
        }
    }

    Server& server_;
    const Direction direction_;
    BlockPump& pump_;
    const std::string chosen_;
    pa_stream* stream_ = nullptr;
    bool running_ = false;
    int16_t block_[kBlockSamples] = {};
    std::size_t filled_ = 0;
};

namespace {

void onArrivalSink(pa_context*, const pa_sink_info* sink, int eol, void* data) {
    if (eol || !sink) return;
    for (PulseStream* stream : static_cast<Server*>(data)->streams) stream->deviceCame(Direction::Playback, sink->name);
}

void onArrivalSource(pa_context*, const pa_source_info* source, int eol, void* data) {
    if (eol || !source) return;
    for (PulseStream* stream : static_cast<Server*>(data)->streams) stream->deviceCame(Direction::Capture, source->name);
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

void onContextState(pa_context*, void* data) { static_cast<Server*>(data)->wake(); }

}  // namespace

std::unique_ptr<PulseBackend> PulseBackend::start(const Reporter& log) {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop) return nullptr;
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Zelm Client");
    if (!context) {
        pa_threaded_mainloop_free(loop);
        return nullptr;
    }
    auto server = std::make_unique<Server>(loop, context, log);
    pa_context_set_state_callback(context, onContextState, server.get());
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
        return nullptr;
    }
    pa_threaded_mainloop_lock(loop);
    pa_context_state_t state;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(loop);
    }
    bool ready = state == PA_CONTEXT_READY;
    if (ready) {
        pa_context_set_subscribe_callback(context, onServerEvent, server.get());
        pa_operation* subscribed = pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
            nullptr, nullptr);
        if (subscribed) pa_operation_unref(subscribed);
    }
    pa_threaded_mainloop_unlock(loop);
    if (!ready) return nullptr;
    return std::unique_ptr<PulseBackend>(new PulseBackend(std::move(server)));
}

PulseBackend::PulseBackend(std::unique_ptr<Server> server) : server_(std::move(server)) {}

PulseBackend::~PulseBackend() = default;

std::vector<DeviceInfo> PulseBackend::devices(Direction direction) {
    pa_threaded_mainloop_lock(server_->loop);
    const std::vector<Listed> listed = listDevices(*server_, direction);
    pa_threaded_mainloop_unlock(server_->loop);
    std::vector<DeviceInfo> list;
    for (const Listed& device : listed) {
        if (!device.monitor) list.push_back(device.info);
    }
    return list;
}

unsigned PulseBackend::defaultDevice(Direction direction, DeviceInfo& device) {
    pa_threaded_mainloop_lock(server_->loop);
    Defaults defaults{server_.get(), "", ""};
    const bool asked = server_->await(pa_context_get_server_info(server_->context, onServerInfo, &defaults));
    const std::vector<Listed> listed = asked ? listDevices(*server_, direction) : std::vector<Listed>();
    pa_threaded_mainloop_unlock(server_->loop);
    const std::string& name = isPlayback(direction) ? defaults.sink : defaults.source;
    for (const Listed& candidate : listed) {
        if (candidate.info.id != name) continue;
        device = candidate.info;
        return VOICE_OK;
    }
    return VOICE_ERR_NO_DEVICE;
}

unsigned PulseBackend::open(Direction direction, const std::string& id, BlockPump& pump,
                            std::unique_ptr<DeviceStream>& stream, std::string& why) {
    auto opened = std::make_unique<PulseStream>(*server_, direction, pump, id);
    pa_threaded_mainloop_lock(server_->loop);
    const unsigned code = opened->open(why);
    pa_threaded_mainloop_unlock(server_->loop);
    if (code != VOICE_OK) return code;
    stream = std::move(opened);
    return VOICE_OK;
}

}  // namespace voicelib
