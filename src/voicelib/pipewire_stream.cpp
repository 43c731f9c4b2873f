/*
 * Connects one PipeWire stream for a direction and moves fixed-size blocks between it and the
 * BlockPump: process runs on the data thread, where play spreads each rendered block over whatever
 * buffer size the graph asks for, and take gathers captured bytes into whole blocks. Work that
 * must not run on the data thread or inside a stream callback (resting, waking, failure) is raised
 * as a loop source and handled on the loop's thread. open comes first. After it, the server drives
 * the stream through deviceGone, deviceCame, serverLost and serverBack, each of which retires the
 * stream and connects it again to the chosen device, to the default, or to nothing.
 */
#include "pipewire_stream.h"

#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "platform/pipewire_devices.h"
#include "reporter.h"
#include "voice_lib.h"
#include "thread_role.h"

namespace voicelib {

namespace {

using Clock = std::chrono::steady_clock;

// A stream nobody has used for this long rests.
constexpr int kBlocksBeforeRest = 50;

bool isPlayback(Direction direction) { return direction == Direction::Playback; }

}  // namespace

// A playback stream starts with done_ at a whole block so that its first play renders a fresh
// block before copying. A capture stream starts with an empty block.
PipeWireStream::PipeWireStream(PipeWireServer& server, Direction direction, BlockPump& pump, std::string chosen)
    : server_(server),
      direction_(direction),
      channels_(isPlayback(direction) ? kMaxChannels : 1),
      pump_(pump),
      chosen_(std::move(chosen)),
      blockBytes_(static_cast<uint32_t>(kBlockSamples * channels_ * sizeof(int16_t))),
      done_(isPlayback(direction) ? blockBytes_ : 0) {}

// The server is told to forget the stream first so that no device or server callback reaches it.
// The PipeWire stream is destroyed before the loop sources, because process signals restSource_.
PipeWireStream::~PipeWireStream() {
    PipeWireServer::Lock lock(server_);
    server_.remove(this);
    retire();
    for (spa_source* source : {wakeSource_, restSource_, failSource_}) {
        if (source) pw_loop_destroy_source(server_.loop(), source);
    }
    // Each one a gap the player heard.
    if (const unsigned missed = missedCycles_.load(); missed > 0) {
        server_.log().log(VOICE_LOG_WARNING, "sound device \"%s\" ran dry %u times while it played",
                          chosen_.empty() ? "default" : chosen_.c_str(), missed);
    }
}

// The loop sources exist before any connect so that a failure during the wait has failSource_ to
// signal. Without a waker fd, restSource_ stays null and the stream never rests.
unsigned PipeWireStream::open(std::string& why) {
    if (pump_.wakeFd() >= 0) {
        wakeSource_ = pw_loop_add_io(
            server_.loop(), pump_.wakeFd(), SPA_IO_IN, false,
            [](void* self, int, uint32_t) { static_cast<PipeWireStream*>(self)->wake(); }, this);
        restSource_ = pw_loop_add_event(
            server_.loop(), [](void* self, uint64_t) { static_cast<PipeWireStream*>(self)->rest(); }, this);
    }
    failSource_ = pw_loop_add_event(
        server_.loop(), [](void* self, uint64_t) { static_cast<PipeWireStream*>(self)->failed(); }, this);
    // With the server away, the open still succeeds and the stream is registered so that
    // serverBack can connect it later. Playback runs on the silent clock meanwhile.
    if (!server_.up()) {
        becomeSilent();
        server_.add(this);
        return VOICE_OK;
    }
    const std::vector<PipeWireNode> nodes = server_.nodes(direction_);
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [this](const PipeWireNode& node) { return node.name == chosen_; });
    // Only an exact name match counts here; matching by description is left for a device that
    // returns. An empty name always opens the default.
    if (!chosen_.empty() && found == nodes.end()) {
        why = "the sound server cannot open \"" + chosen_ + "\": no such device";
        return VOICE_ERR_NO_DEVICE;
    }
    if (found != nodes.end()) description_ = found->description;
    // While opening_ is set, onStateChanged does not signal failSource_, so an error here is
    // reported through why and the stream is retired here rather than by failed.
    opening_ = true;
    const bool connected = connect(chosen_);
    // onStateChanged wakes the server on each state change, so this re-checks the condition until
    // the stream leaves CONNECTING. A false return from waitFor counts as no answer.
    const bool answered = connected && server_.waitFor([this] { return state_ != PW_STREAM_STATE_CONNECTING; });
    opening_ = false;
    if (!connected || !answered || state_ == PW_STREAM_STATE_ERROR) {
        why = "the sound server cannot open \"" + chosen_ + "\": " +
              (!connected ? "it refuses a stream" : !answered ? "it does not answer" : error_);
        // The sources stay until the destructor. The server is never told of the stream, so it
        // calls nothing back.
        retire();
        return VOICE_ERR_NO_DEVICE;
    }
    server_.add(this);
    return VOICE_OK;
}

// One static events table serves every instance; the owner reaches the callbacks through the
// listener's data pointer.
bool PipeWireStream::connect(const std::string& device) {
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireStream::onStateChanged;
        e.process = &PipeWireStream::onProcess;
        return e;
    }();
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, isPlayback(direction_) ? "Playback" : "Capture",
        PW_KEY_MEDIA_ROLE, "Communication", PW_KEY_NODE_LATENCY, platform::kPipeWireCycle, nullptr);
    if (!device.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, device.c_str());
    stream_ = pw_stream_new(server_.core(), "Zelm Client radios", props);
    if (!stream_) return false;
    pw_stream_add_listener(stream_, &listener_, &events, this);
    // All per-connection state is reset. freshCycles_ makes sure the gap since the last connection
    // is not counted as missed cycles. done_ makes playback render a new block.
    state_ = PW_STREAM_STATE_CONNECTING;
    error_.clear();
    freshCycles_ = true;
    target_ = 0;
    // target_ stays 0 for the default, or for a name not listed among the nodes, and deviceGone
    // then ignores every node.
    for (const PipeWireNode& node : server_.nodes(direction_)) {
        if (!device.empty() && node.name == device) target_ = node.id;
    }
    silent_ = false;
    resting_ = false;
    restAsked_ = false;
    idleBlocks_ = 0;
    done_ = isPlayback(direction_) ? blockBytes_ : 0;

    // Only one format is offered: signed 16-bit little-endian at kSampleRate. Two channels are
    // front left and right; otherwise the single channel is mono.
    uint8_t buffer[512];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_S16_LE;
    format.rate = kSampleRate;
    format.channels = static_cast<uint32_t>(channels_);
    if (channels_ == 2) {
        format.position[0] = SPA_AUDIO_CHANNEL_FL;
        format.position[1] = SPA_AUDIO_CHANNEL_FR;
    } else {
        format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    }
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    // With RT_PROCESS, process is called on PipeWire's real-time data thread; MAP_BUFFERS gives it
    // mapped memory in data.data.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream_, isPlayback(direction_) ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT, PW_ID_ANY, flags,
                          params, 1) == 0) {
        return true;
    }
    retire();
    return false;
}

// retire does nothing without a stream, so callers can call it unconditionally. The listener is
// removed before the destroy, so no state callback reaches this object during teardown. onDefault_
// is kept.
void PipeWireStream::retire() {
    if (!stream_) return;
    spa_hook_remove(&listener_);
    pw_stream_destroy(stream_);  // the data thread no longer runs it after this
    stream_ = nullptr;
    state_ = PW_STREAM_STATE_UNCONNECTED;
    target_ = 0;
}

// Only playback goes silent; capture has nothing to feed and simply stays idle. The pace restarts
// from now so that the time before does not count as blocks already due.
void PipeWireStream::becomeSilent() {
    silent_ = isPlayback(direction_);
    if (!silent_) return;
    silentPace_.restart(Clock::now());
    server_.runSilentClock();
}

bool PipeWireStream::tickSilently(Clock::time_point now) {
    if (!silent_) return false;
    // Renders every block the pace says has fallen due since the last tick, each into block_, and
    // drops it.
    for (long due = silentPace_.due(now); due > 0; --due) pump_.render(block_, channels_);
    return true;
}

// The device is the one chosen: by its name, or by its description when
// it came back under another name.
bool PipeWireStream::isChosen(const PipeWireNode& node) const {
    // For example, a device re-plugged under a new name still matches through its description. An
    // empty chosen_ never matches, so a stream on the default ignores arrivals.
    return !chosen_.empty() && (node.name == chosen_ || (!description_.empty() && node.description == description_));
}

void PipeWireStream::logNoDevice(const char* why) {
    server_.log().log(VOICE_LOG_ERROR, "the radios have no sound device: %s", why);
}

// The chosen device went: the default stands in until it comes back.
void PipeWireStream::followDefault() {
    // onDefault_ is set before connecting so that deviceCame can bring the chosen device back. If
    // even the default refuses, playback continues on the silent clock.
    if (!chosen_.empty()) {
        server_.log().log(VOICE_LOG_WARNING, "sound device \"%s\" is gone: the radios use the default device",
                          chosen_.c_str());
    }
    retire();
    onDefault_ = true;
    if (!connect("")) {
        becomeSilent();
        logNoDevice("the sound server refuses a stream");
    }
}

void PipeWireStream::deviceGone(uint32_t id) {
    // Acts only for a stream connected to a named node; a stream that is retired or on the default
    // has target_ at 0.
    if (stream_ && target_ != 0 && id == target_) followDefault();
}

void PipeWireStream::deviceCame(const PipeWireNode& node) {
    // Node arrivals for the other direction are ignored, as are those for a stream already on its
    // chosen device and those for any other device.
    if (node.direction != direction_ || !onDefault_ || !isChosen(node)) return;
    // The stream adopts the name it came back under, so that later lookups by name find it.
    chosen_ = node.name;
    retire();
    onDefault_ = false;
    if (!connect(chosen_)) {
        // If the returning device refuses the stream, the stream falls back to the default again,
        // which sets onDefault_, so a later arrival tries once more.
        followDefault();
        return;
    }
    server_.log().log(VOICE_LOG_WARNING, "sound device \"%s\" is back: the radios use it again", chosen_.c_str());
}

void PipeWireStream::serverLost() {
    retire();
    // Playback keeps asking for blocks at real-time pace while the server is away.
    becomeSilent();
}

// Opened again by the device's name, else its description, else on the
// default until it comes back.
void PipeWireStream::serverBack() {
    onDefault_ = false;
    const std::vector<PipeWireNode> nodes = server_.nodes(direction_);
    // The exact name is tried first, then a match by description. With an empty chosen_, neither
    // finds anything, and the connect goes to the default.
    auto found = std::find_if(nodes.begin(), nodes.end(), [this](const PipeWireNode& n) { return n.name == chosen_; });
    if (found == nodes.end()) found = std::find_if(nodes.begin(), nodes.end(), [this](const PipeWireNode& n) {
        return isChosen(n);
    });
    if (!chosen_.empty() && found == nodes.end()) {
        followDefault();
        return;
    }
    if (found != nodes.end()) chosen_ = found->name;
    // A successful connect clears silent_, which ends the silent clock for this stream.
    if (!connect(chosen_)) {
        becomeSilent();
        logNoDevice("the sound server refuses a stream");
    }
}

// Runs inside the stream's own callback. The state is stored first, and the server is woken so
// that a waitFor in open re-checks it.
void PipeWireStream::onStateChanged(void* self, pw_stream_state, pw_stream_state state, const char* error) {
    auto* owner = static_cast<PipeWireStream*>(self);
    owner->state_ = state;
    owner->server_.wake();
    if (state != PW_STREAM_STATE_ERROR) return;
    // A null error text becomes "failed", so why and the log always carry text.
    owner->error_ = error ? error : "failed";
    // An opening is the caller's to judge; otherwise the stream is let go
    // outside its own callback.
    if (!owner->opening_) pw_loop_signal_event(owner->server_.loop(), owner->failSource_);
}

// Refused by its device (gone under it, or refusing it after the server
// came back): the default stands in, or there is no device at all.
void PipeWireStream::failed() {
    // The signal is handled later on the loop's thread; a reconnect in between may already have
    // replaced the failed stream, hence the re-check.
    if (!stream_ || state_ != PW_STREAM_STATE_ERROR) return;
    // A named device that fails falls back to the default; a default that fails leaves playback
    // silent and logs the reason.
    if (!onDefault_) {
        followDefault();
        return;
    }
    const std::string why = error_;
    retire();
    becomeSilent();
    logNoDevice(why.c_str());
}

void PipeWireStream::onProcess(void* self) {
    // Marks the calling thread on every cycle.
    markSoundThread();
    static_cast<PipeWireStream*>(self)->process();
}

void PipeWireStream::process() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    // Without a free buffer, the cycle is skipped and nothing is queued back.
    if (!buffer) return;
    spa_data& data = buffer->buffer->datas[0];
    if (data.data && data.chunk) {
        auto* bytes = static_cast<char*>(data.data);
        if (isPlayback(direction_)) {
            const uint32_t frameBytes = static_cast<uint32_t>(channels_ * sizeof(int16_t));
            // For example, with two channels a frame is 4 bytes, and a request for 192 frames
            // wants 768 bytes. If maxsize is 766, wanted becomes 766 and is rounded down to 764, a
            // whole number of frames.
            uint64_t wanted = buffer->requested ? buffer->requested * frameBytes : blockBytes_;
            wanted = std::min<uint64_t>(wanted, data.maxsize);
            const auto size = static_cast<uint32_t>(wanted - wanted % frameBytes);
            countMissedCycles(size / frameBytes);
            play(bytes, size);
            data.chunk->offset = 0;
            data.chunk->stride = static_cast<int32_t>(frameBytes);
            data.chunk->size = size;
        } else {
            // Offset and size are clamped to maxsize so that the copy stays inside the mapped
            // buffer.
            const uint32_t offset = std::min(data.chunk->offset, data.maxsize);
            take(bytes + offset, std::min(data.chunk->size, data.maxsize - offset));
        }
    }
    pw_stream_queue_buffer(stream_, buffer);
    // After kBlocksBeforeRest unused blocks in a row, exchange makes sure only one signal is sent
    // until rest or wake clears restAsked_.
    if (restSource_ && idleBlocks_.load() >= kBlocksBeforeRest && !restAsked_.exchange(true)) {
        pw_loop_signal_event(server_.loop(), restSource_);
    }
}

// The graph went on without the stream's sound (its sink played silence
// for it) when the graph's time moved on by more than a cycle and a half
// since the last one: the data thread was held up past the cycle.
void PipeWireStream::countMissedCycles(uint64_t frames) {
    pw_time time{};
    if (pw_stream_get_time_n(stream_, &time, sizeof time) < 0 || time.rate.denom == 0) return;
    // Converts the graph's ticks to nanoseconds. After a connect or a wake, freshCycles_ zeroes
    // lastCycle_, so the first cycle only sets a baseline. For example, a cycle of frames lasting
    // 4 ms sets lastCycle_ to 4,000,000 ns; if the next time comes more than 6,000,000 ns later,
    // one missed cycle is counted.
    const uint64_t nanoseconds = time.ticks * SPA_NSEC_PER_SEC * time.rate.num / time.rate.denom;
    if (freshCycles_.exchange(false)) lastCycle_ = 0;
    if (lastCycle_ > 0 && nanoseconds - lastTime_ > lastCycle_ + lastCycle_ / 2) ++missedCycles_;
    lastTime_ = nanoseconds;
    lastCycle_ = frames * SPA_NSEC_PER_SEC / kSampleRate;
}

// A block is rendered when the last one has gone out, and sent in the
// pieces the graph's cycle asks for.
void PipeWireStream::play(char* data, uint32_t bytes) {
    const auto* block = reinterpret_cast<const char*>(block_);
    for (uint32_t at = 0; at < bytes;) {
        if (done_ == blockBytes_) {
            countUse(pump_.render(block_, channels_).sounding);
            done_ = 0;
        }
        const uint32_t count = std::min(bytes - at, blockBytes_ - done_);
        std::memcpy(data + at, block + done_, count);
        done_ += count;
        at += count;
    }
}

// A partial block stays in block_ with done_ marking its fill, and is completed by the next call.
// Each whole block goes to the pump.
void PipeWireStream::take(const char* data, uint32_t bytes) {
    auto* block = reinterpret_cast<char*>(block_);
    for (uint32_t at = 0; at < bytes;) {
        const uint32_t count = std::min(bytes - at, blockBytes_ - done_);
        std::memcpy(block + done_, data + at, count);
        done_ += count;
        at += count;
        if (done_ == blockBytes_) {
            countUse(pump_.captured(block_));
            done_ = 0;
        }
    }
}

// Any used block restarts the idle count; each unused block adds one.
void PipeWireStream::countUse(bool used) { idleBlocks_ = used ? 0 : idleBlocks_.load() + 1; }

// Asked by the data thread; a wake-up since then cancels it.
void PipeWireStream::rest() {
    // A wake since the request may have reset idleBlocks_, so it is checked again. While resting,
    // restAsked_ stays set, so process sends no further requests.
    const bool unused = idleBlocks_.load() >= kBlocksBeforeRest;
    if (stream_ && unused && !resting_) {
        resting_ = true;
        pw_stream_set_active(stream_, false);
        return;
    }
    if (!unused) restAsked_ = false;
}

// A client is about to use the stream again.
void PipeWireStream::wake() {
    uint64_t count = 0;
    (void)!read(pump_.wakeFd(), &count, sizeof count);
    idleBlocks_ = 0;
    restAsked_ = false;
    if (!resting_ || !stream_) return;
    resting_ = false;
    // The pause of a rest is not counted as missed cycles.
    freshCycles_ = true;
    pw_stream_set_active(stream_, true);
}

}  // namespace voicelib
