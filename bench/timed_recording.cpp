/*
 * Records a PulseAudio source into two 16-bit channel vectors and, at each read, estimates when
 * its first sample was played. start builds a threaded main loop and a context, then waits under
 * the loop's lock for the context and afterwards a record stream to become ready. From then on the
 * server's thread runs onRead, which appends frames to left_ and right_ and pushes one time
 * estimate into starts_. firstSampleAt and timingSpread reduce starts_ to a median and a
 * percentile spread. stop, also run by the destructor, tears the stream, context and loop down; it
 * does nothing once loop_ is null.
 */
#include "timed_recording.h"

#include "voice_measure.h"

namespace voicemeasure {

namespace {

const pa_sample_spec kStereo{PA_SAMPLE_S16LE, kRate, 2};
// 48000 / 200 = 240 frames of two 16-bit samples, 4 bytes each, gives 960 bytes, asked of the
// server as the fragment size.
constexpr uint32_t kFragmentBytes = kRate / 200 * 4;  // 5 ms

// Under the lock: waits until `ready` says yes, or no for good.
template <class Ready>
bool waitFor(pa_threaded_mainloop* loop, Ready ready) {
    // ready returns positive when done, zero to keep waiting and negative on failure;
    // pa_threaded_mainloop_wait releases the lock until a callback signals, so the caller must
    // hold the lock.
    for (;;) {
        const int answer = ready();
        if (answer != 0) return answer > 0;
        pa_threaded_mainloop_wait(loop);
    }
}

}  // namespace

TimedRecording::~TimedRecording() {
    stop();
}

bool TimedRecording::start(const char* source) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "zelm bench recording");
    // Both state callbacks only signal the loop, which wakes waitFor to read the state again.
    pa_context_set_state_callback(
        context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 || pa_threaded_mainloop_start(loop_) < 0)
        return false;
    pa_threaded_mainloop_lock(loop_);
    bool ready = waitFor(loop_, [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        // PA_CONTEXT_IS_GOOD is false for a failed or terminated context, so the wait ends with
        // false instead of blocking.
        return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
    });
    if (ready) {
        stream_ = pa_stream_new(context_, "bench recording", &kStereo, nullptr);
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            loop_);
        pa_stream_set_read_callback(stream_, &TimedRecording::onRead, this);
        pa_buffer_attr buffer{};
        // A maxlength of all ones leaves the server's default; with PA_STREAM_ADJUST_LATENCY the
        // fragsize sets the source latency, and the timing flags keep latency information current
        // for onRead.
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.fragsize = kFragmentBytes;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        // The wait runs only when the connect call succeeded.
        ready = pa_stream_connect_record(stream_, source, &buffer, flags) == 0 && waitFor(loop_, [this] {
                    const pa_stream_state_t state = pa_stream_get_state(stream_);
                    return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
                });
    }
    pa_threaded_mainloop_unlock(loop_);
    return ready;
}

void TimedRecording::stop() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
        // The read callback is cleared first so no read reaches this object after stop.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    pa_context_disconnect(context_);
    pa_threaded_mainloop_unlock(loop_);
    // The loop is stopped after unlocking, as pa_threaded_mainloop_stop must not be called with
    // the lock held, and the context is released only once the loop thread has ended.
    pa_threaded_mainloop_stop(loop_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

double TimedRecording::firstSampleAt() const {
    return starts_.empty() ? 0 : percentile(starts_, 0.5);
}

double TimedRecording::timingSpread() const {
    return starts_.empty() ? 0 : percentile(starts_, 0.9) - percentile(starts_, 0.1);
}

// The server's thread.
void TimedRecording::onRead(pa_stream* stream, std::size_t, void* self) {
    auto* recording = static_cast<TimedRecording*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Drains every pending fragment; a null pointer with a non-zero size marks a hole, recorded as
    // zeros.
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        const auto* frames = static_cast<const int16_t*>(data);  // null: a hole, silence
        for (std::size_t i = 0; i < bytes / 4; ++i) {
            recording->left_.push_back(frames ? frames[2 * i] : 0);
            recording->right_.push_back(frames ? frames[2 * i + 1] : 0);
        }
        pa_stream_drop(stream);
    }
    // The next sample to read was played `latency` ago (a monitor's latency
    // is negative: it hears the sink before the sink plays).
    pa_usec_t latency = 0;
    int negative = 0;
    // When the server cannot tell the latency yet, this read adds samples but no estimate.
    if (pa_stream_get_latency(stream, &latency, &negative) != 0) return;
    const double ago = static_cast<double>(latency) / 1e6 * (negative ? -1 : 1);
    // The next sample was played `ago` seconds back, and the samples already read lie before it.
    // For 96000 samples read, a latency of -0.02 s and now() = 100.0: 100.0 + 0.02 - 2.0 = 98.02.
    recording->starts_.push_back(now() - ago - static_cast<double>(recording->left_.size()) / kRate);
}

}  // namespace voicemeasure
