#include "pulse_stream.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "reporter.h"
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

bool isPlayback(Direction direction) { return direction == Direction::Playback; }

}  // namespace

PulseStream::PulseStream(PulseServerConnection& server, Direction direction, BlockPump& pump, std::string chosen)
    : server_(server), direction_(direction), pump_(pump), chosen_(std::move(chosen)), sent_(kPlaybackBlockBytes) {}

PulseStream::~PulseStream() {
    PulseServerConnection::Lock lock(server_);
    server_.remove(this);
    retire();
    if (wakeEvent_) server_.api()->io_free(wakeEvent_);
    // Each one a gap the player heard.
    if (underruns_ > 0) {
        server_.log().log(VOICE_LOG_WARNING, "sound device \"%s\" ran dry %u times while it played", deviceName(),
                          underruns_);
    }
}

unsigned PulseStream::open(std::string& why) {
    if (pump_.wakeFd() >= 0) {
        wakeEvent_ =
            server_.api()->io_new(server_.api(), pump_.wakeFd(), PA_IO_EVENT_INPUT, &PulseStream::onWake, this);
    }
    if (!server_.up()) {
        becomeSilent();
        server_.add(this);
        return VOICE_OK;
    }
    for (const DeviceInfo& device : PulseServerConnection::named(server_.list(direction_))) {
        if (device.id == chosen_) description_ = device.name;
    }
    queue_ = PlaybackQueue(server_.pipewire());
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
    server_.add(this);
    return VOICE_OK;
}

// Server thread: a sink or source has come.
void PulseStream::deviceCame(Direction direction, const DeviceInfo& device) {
    if (direction != direction_ || !isChosen(device)) return;
    // Without a stream, nothing could stand in for the device (it was the
    // last one): the stream waited for it on the silent clock.
    if (stream_ ? onChosenDevice() : !onDefault_) return;
    chosen_ = device.id;
    onDefault_ = false;
    if (!stream_) {
        if (!connect(chosen_.c_str())) {
            logNoDevice();
            return;
        }
    } else {
        const uint32_t index = pa_stream_get_index(stream_);
        pa_operation* move =
            isPlayback(direction_)
                ? pa_context_move_sink_input_by_name(server_.context(), index, chosen_.c_str(), nullptr, nullptr)
                : pa_context_move_source_output_by_name(server_.context(), index, chosen_.c_str(), nullptr, nullptr);
        if (move) pa_operation_unref(move);
    }
    server_.log().log(VOICE_LOG_WARNING, "sound device \"%s\" is back: the radios use it again", chosen_.c_str());
}

// Server thread: the server went; its streams went with it.
void PulseStream::serverLost() {
    retire();
    becomeSilent();
}

// Server thread: the server is back, and these are its devices.
void PulseStream::reopen(const std::vector<DeviceInfo>& sinks, const std::vector<DeviceInfo>& sources) {
    retire();
    onDefault_ = false;
    queue_ = PlaybackQueue(server_.pipewire());  // it may be another server now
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
bool PulseStream::tickSilently(Clock::time_point now) {
    if (running_ || !isPlayback(direction_)) return false;
    for (long due = silent_.due(now); due > 0; --due) pump_.render(out_, kMaxChannels);
    return true;
}

bool PulseStream::onChosenDevice() const {
    const char* device = pa_stream_get_device_name(stream_);
    return device && chosen_ == device;
}

// The device is the one chosen: by its name, or by its description
// when the server gave it another name.
bool PulseStream::isChosen(const DeviceInfo& device) const {
    return !chosen_.empty() && (device.id == chosen_ || (!description_.empty() && device.name == description_));
}

void PulseStream::becomeSilent() {
    running_ = false;
    silent_.restart(Clock::now());
    server_.runSilentClock();
}

// Under the lock.
bool PulseStream::connect(const char* device) {
    const bool playback = isPlayback(direction_);
    stream_ = pa_stream_new(server_.context(), "Zelm Client radios", playback ? &kPlaybackSpec : &kCaptureSpec,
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
pa_buffer_attr PulseStream::bufferAttributes() const {
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.prebuf = 0;
    buffer.minreq = queue_.requestBytes();
    buffer.tlength = queue_.targetBytes();
    buffer.fragsize = kCaptureFragmentBytes;
    return buffer;
}

// Under the lock: the stream stops and calls us no more.
void PulseStream::retire() {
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

void PulseStream::onState(pa_stream* stream, void* self) {
    auto* owner = static_cast<PulseStream*>(self);
    owner->server_.wake();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        owner->running_ = true;
        if (isPlayback(owner->direction_)) owner->takeGranted(nullptr);
    }
    if (state != PA_STREAM_FAILED || owner->opening_) return;  // an opening is the caller's to judge
    if (pa_context_get_state(owner->server_.context()) != PA_CONTEXT_READY) {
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
void PulseStream::onMoved(pa_stream* stream, void* self) {
    auto* owner = static_cast<PulseStream*>(self);
    const char* device = pa_stream_get_device_name(stream);
    if (!owner->chosen_.empty() && device && owner->chosen_ != device) owner->logGone();
    if (isPlayback(owner->direction_)) owner->takeGranted(nullptr);  // another sink, another queue
}

// The server changed the queue of its own accord.
void PulseStream::onGranted(pa_stream*, void* self) { static_cast<PulseStream*>(self)->takeGranted(nullptr); }

// Server thread: reads back the queue the server granted, which the
// stream plays with whatever was asked for, and logs it once per
// change: with the reason it was asked for, or as the sink's. A queue
// longer than the longest asked for delays the radios: worth a warning.
void PulseStream::takeGranted(const char* why) {
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    if (!granted || !queue_.grant(granted->tlength, granted->minreq)) return;
    const int milliseconds = queue_.grantedMilliseconds();
    if (why) {
        server_.log().log(VOICE_LOG_WARNING, "sound device \"%s\" %s %d ms", deviceName(), why, milliseconds);
        return;
    }
    const char* device = pa_stream_get_device_name(stream_);
    server_.log().log(queue_.grantedBeyondLongest() ? VOICE_LOG_WARNING : VOICE_LOG_INFO,
                      "sound device \"%s\" plays the radios with a queue of %d ms", device ? device : deviceName(),
                      milliseconds);
}

void PulseStream::logGone() {
    server_.log().log(VOICE_LOG_WARNING, "sound device \"%s\" is gone: the radios use the default device",
                      chosen_.c_str());
}

void PulseStream::logNoDevice() {
    server_.log().log(VOICE_LOG_ERROR, "the radios have no sound device: %s", server_.lastError().c_str());
}

// Servers that do not move the streams of a device that went kill them.
void PulseStream::followDefault() {
    if (!chosen_.empty()) logGone();
    retire();
    becomeSilent();
    onDefault_ = true;
    if (!connect(nullptr)) logNoDevice();
}

// The server asks for bytes, which need not be whole blocks: a block is
// rendered when the last one has gone out, and sent in the pieces asked
// for. Writing more than asked would add to the delay for good.
void PulseStream::onWrite(pa_stream*, std::size_t bytes, void* self) {
    markSoundThread();
    auto* owner = static_cast<PulseStream*>(self);
    if (!owner->corked_) owner->write(bytes);  // a corked stream is written as it wakes
}

void PulseStream::write(std::size_t bytes) {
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
void PulseStream::writeSilence(std::size_t bytes) {
    static const uint8_t silence[kPlaybackBlockBytes] = {};
    for (std::size_t count = 0; bytes > 0; bytes -= count) {
        count = std::min(bytes, sizeof silence);
        pa_stream_write(stream_, silence, count, nullptr, 0, PA_SEEK_RELATIVE);
    }
}

// Each one a gap the player heard, counted. One soon after another
// grows the queue a step, so that a machine that keeps holding this
// thread up is ridden over; a lone one leaves it as it is.
void PulseStream::onUnderflow(pa_stream*, void* self) {
    auto* owner = static_cast<PulseStream*>(self);
    ++owner->underruns_;
    if (owner->queue_.grow()) owner->resizeQueue("ran dry: its queue grows to");
}

// Asks for the queue as it stands now; the server's answer is logged.
void PulseStream::resizeQueue(const char* why) {
    const pa_buffer_attr buffer = bufferAttributes();
    cancelResize();
    resizeReason_ = why;
    resizing_ = pa_stream_set_buffer_attr(stream_, &buffer, &PulseStream::onResized, this);
}

void PulseStream::cancelResize() {
    if (!resizing_) return;
    pa_operation_cancel(resizing_);  // no answer comes
    pa_operation_unref(resizing_);
    resizing_ = nullptr;
}

void PulseStream::onResized(pa_stream*, int success, void* self) {
    auto* owner = static_cast<PulseStream*>(self);
    pa_operation_unref(owner->resizing_);
    owner->resizing_ = nullptr;
    if (success) owner->takeGranted(owner->resizeReason_);
}

const char* PulseStream::deviceName() const { return chosen_.empty() ? "default" : chosen_.c_str(); }

void PulseStream::onRead(pa_stream* stream, std::size_t, void* self) {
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

void PulseStream::take(const uint8_t* data, std::size_t bytes) {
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

void PulseStream::countUse(bool used) { idleBlocks_ = used ? 0 : idleBlocks_ + 1; }

// Server thread: corks the stream once it has gone unused for a while.
// A playback stream lets go of the silence it had queued.
void PulseStream::restWhenUnused() {
    if (corked_ || !wakeEvent_ || idleBlocks_ < kBlocksBeforeRest) return;
    corked_ = true;
    if (pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(cork);
    if (!isPlayback(direction_)) return;
    if (pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(flush);
}

// Server thread: a client is about to use the stream again.
void PulseStream::onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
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

}  // namespace voicelib
