/*
 * Drives a private PulseAudio mainloop and context synchronously on the caller's thread. Each
 * request starts an operation, and Await runs the loop through RunUntil until the operation stops
 * running or the answer time passes; the result comes back as 0 or a negated PA error. The
 * callbacks write into the caller's locals, passed as userdata, which stay valid because Await
 * returns only once the operation has ended or been cancelled. The playback stream runs on the
 * same loop, so OpenPlayback must succeed before WritePlayback.
 */
#include "sidetone/pulse_connection.h"

#include "platform/sound_server_answer_time.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace sidetone {

namespace {

// Counts as settled once the context is ready or has failed or terminated, so a refused connection
// ends the wait early instead of running out the clock; the caller then checks which state it is.
bool ContextSettled(PulseConnection&, void* context) {
    const pa_context_state_t state = pa_context_get_state(static_cast<pa_context*>(context));
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool OperationEnded(PulseConnection&, void* operation) {
    return pa_operation_get_state(static_cast<pa_operation*>(operation)) != PA_OPERATION_RUNNING;
}

struct SinkList {
    std::vector<PulseSink>* sinks;
};

// The list callback runs once per sink and then once more with eol set and no info; only the
// per-sink calls add an entry.
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    if (eol || !info)
        return;
    static_cast<SinkList*>(data)->sinks->push_back(platform::SinkDevice(*info));
}

// Leaves the string untouched when the server reports no default sink, so DefaultSinkName then
// yields an empty name.
void OnServer(pa_context*, const pa_server_info* info, void* data) {
    if (info && info->default_sink_name)
        *static_cast<std::string*>(data) = info->default_sink_name;
}

void OnModule(pa_context*, const pa_module_info* info, int eol, void* data) {
    if (eol || !info)
        return;
    static_cast<std::vector<PulseModule>*>(data)->push_back(PulseModule{info->index, info->name ? info->name : ""});
}

struct InputList {
    std::vector<PulseSinkInput>* inputs;
    uint32_t sink;  // PA_INVALID_INDEX: any
};

void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    if (eol || !info)
        return;
    InputList* list = static_cast<InputList*>(data);
    // The filter is applied here, on the client, because the list request returns the inputs of
    // every sink.
    if (list->sink != PA_INVALID_INDEX && info->sink != list->sink)
        return;
    list->inputs->push_back(PulseSinkInput{info->index, info->sink, info->name ? info->name : "", info->mute != 0,
                                           info->volume, info->owner_module});
}

void OnSuccess(pa_context*, int success, void* data) {
    *static_cast<int*>(data) = success;
}

}  // namespace

PulseConnection::PulseConnection() : loop_(pa_mainloop_new()) {}

std::shared_ptr<PulseConnection> PulseConnection::Connect(int& error) {
    // Built with new because the constructor is private, which std::make_shared could not reach.
    std::shared_ptr<PulseConnection> connection(new PulseConnection);
    // The error starts as connection refused so that the early returns before a context exists
    // report that; it is later replaced by the context's error or by 0.
    error = -PA_ERR_CONNECTIONREFUSED;
    if (!connection->loop_)
        return nullptr;
    connection->context_ = pa_context_new(pa_mainloop_get_api(connection->loop_), "Zelm Client sidetone");
    // PA_CONTEXT_NOAUTOSPAWN keeps the connect from starting a server when none runs.
    if (!connection->context_ ||
        pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    // A timeout and a failed context both end up here; LastError gives -PA_ERR_UNKNOWN when the
    // context holds no error number.
    if (!connection->RunUntil(ContextSettled, connection->context_) ||
        pa_context_get_state(connection->context_) != PA_CONTEXT_READY) {
        error = connection->LastError();
        return nullptr;
    }
    error = 0;
    return connection;
}

PulseConnection::~PulseConnection() {
    // The stream belongs to the context, so it is released first, then the context, then the loop
    // it runs on.
    ClosePlayback();
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_)
        pa_mainloop_free(loop_);
}

int PulseConnection::ListSinks(std::vector<PulseSink>& sinks) {
    std::vector<PulseSink> found;
    SinkList list{&found};
    const int result = Await(pa_context_get_sink_info_list(context_, OnSink, &list));
    if (result != 0)
        return result;
    // Duplicates are told apart on the complete list after the wait, and the caller's vector is
    // replaced only on success.
    platform::TellApart(found);
    sinks = std::move(found);
    return 0;
}

int PulseConnection::DefaultSinkName(std::string& name) {
    std::string found;
    const int result = Await(pa_context_get_server_info(context_, OnServer, &found));
    if (result == 0)
        name = found;
    return result;
}

int PulseConnection::ListModules(std::vector<PulseModule>& modules) {
    std::vector<PulseModule> found;
    const int result = Await(pa_context_get_module_info_list(context_, OnModule, &found));
    if (result == 0)
        modules = std::move(found);
    return result;
}

int PulseConnection::ListSinkInputs(uint32_t sink, std::vector<PulseSinkInput>& inputs) {
    std::vector<PulseSinkInput> found;
    InputList list{&found, sink};
    const int result = Await(pa_context_get_sink_input_info_list(context_, OnSinkInput, &list));
    if (result != 0)
        return result;
    // Sorting by index makes the result independent of the order the server lists the inputs in.
    std::sort(found.begin(), found.end(),
              [](const PulseSinkInput& a, const PulseSinkInput& b) { return a.index < b.index; });
    inputs = std::move(found);
    return 0;
}

int PulseConnection::GetSinkInput(uint32_t index, PulseSinkInput& input) {
    std::vector<PulseSinkInput> found;
    InputList list{&found, PA_INVALID_INDEX};
    const int result = Await(pa_context_get_sink_input_info(context_, index, OnSinkInput, &list));
    if (result != 0)
        return result;
    // An index the server no longer knows can end the operation with no entry at all, so an empty
    // result is reported as -PA_ERR_NOENTITY.
    if (found.empty())
        return -PA_ERR_NOENTITY;
    input = found.front();
    return 0;
}

int PulseConnection::SetSinkInputMute(uint32_t index, bool mute) {
    int success = 0;
    const int result = Await(pa_context_set_sink_input_mute(context_, index, mute, OnSuccess, &success));
    // The operation ending is not enough: OnSuccess records whether the server accepted the
    // change, and a refusal becomes the context's error.
    return result != 0 ? result : success ? 0 : LastError();
}

int PulseConnection::SetSinkInputVolume(uint32_t index, const pa_cvolume& volume) {
    int success = 0;
    const int result = Await(pa_context_set_sink_input_volume(context_, index, &volume, OnSuccess, &success));
    return result != 0 ? result : success ? 0 : LastError();
}

int PulseConnection::OpenPlayback(const std::string& sink, uint32_t bufferBytes) {
    ClosePlayback();
    // At 16-bit mono and 48 kHz, one second of sound is 48000 samples, or 96000 bytes.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    playback_ = pa_stream_new(context_, "Zelm Client sidetone", &spec, nullptr);
    if (!playback_)
        return LastError();
    pa_buffer_attr buffer;
    // A value of -1 lets the server choose every attribute except tlength; with
    // PA_STREAM_ADJUST_LATENCY the server sizes its latency to about tlength. For example, 9600
    // bytes is 4800 samples, about 100 ms.
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = bufferBytes;
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(playback_, sink.empty() ? nullptr : sink.c_str(), &buffer,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        const int error = LastError();
        ClosePlayback();
        return error;
    }
    // The wait ends once the stream has left the creating state; READY and FAILED both stop it,
    // and the check below tells them apart.
    const auto settled = [](PulseConnection&, void* stream) {
        return pa_stream_get_state(static_cast<pa_stream*>(stream)) != PA_STREAM_CREATING;
    };
    if (!RunUntil(settled, playback_) || pa_stream_get_state(playback_) != PA_STREAM_READY) {
        // A stream still in the creating state after the wait means the deadline passed, which is
        // reported as a timeout rather than as the context's error.
        const int error = pa_stream_get_state(playback_) == PA_STREAM_CREATING ? -PA_ERR_TIMEOUT : LastError();
        ClosePlayback();
        return error;
    }
    return 0;
}

int PulseConnection::WritePlayback(const char* data, uint32_t bytes) {
    // What the server said meanwhile (a stream or a connection that ended),
    // without waiting for more.
    int dispatched = 0;
    // With a zero timeout each iteration dispatches what is pending and returns 0 when nothing is,
    // so the loop drains without blocking; a negative value means the loop failed or quit.
    while ((dispatched = pa_mainloop_iterate(loop_, 0, nullptr)) > 0) {
    }
    // A stream that the server failed or terminated shows up here, and the write is refused with a
    // bad state.
    if (dispatched < 0 || !playback_ || pa_stream_get_state(playback_) != PA_STREAM_READY)
        return -PA_ERR_BADSTATE;
    // With no free callback, pa_stream_write copies the data, so the caller may reuse its buffer
    // once this returns.
    return pa_stream_write(playback_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0 ? LastError() : 0;
}

void PulseConnection::ClosePlayback() {
    if (!playback_)
        return;
    pa_stream_disconnect(playback_);
    pa_stream_unref(playback_);
    playback_ = nullptr;
}

bool PulseConnection::RunUntil(bool (*done)(PulseConnection&, void*), void* what) {
    // The deadline is fixed once for the whole wait, so the total stays within the answer time
    // however many events arrive.
    const auto deadline = std::chrono::steady_clock::now() + platform::kSoundServerAnswerTime;
    while (!done(*this, what)) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The remaining time in microseconds becomes the poll's timeout, so no single poll
        // outlasts the deadline; any error from the loop ends the wait as a failure.
        if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop_) < 0 ||
            pa_mainloop_dispatch(loop_) < 0)
            return false;
    }
    return true;
}

int PulseConnection::Await(pa_operation* operation) {
    if (!operation)
        return LastError();
    const bool ended = RunUntil(OperationEnded, operation);
    // The state is read before the unref below releases the operation.
    const bool done = ended && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    // Cancelling on timeout stops the callback from writing later into the caller's locals, which
    // no longer exist once Await returns.
    if (!ended)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    // An operation that ended but is not DONE was cancelled on the server side, for example
    // because the connection failed.
    return done ? 0 : ended ? LastError() : -PA_ERR_TIMEOUT;
}

int PulseConnection::LastError() const {
    const int error = context_ ? pa_context_errno(context_) : 0;
    // pa_context_errno is positive or 0; a 0 becomes -PA_ERR_UNKNOWN so that a failure never looks
    // like success.
    return error > 0 ? -error : -PA_ERR_UNKNOWN;
}

}  // namespace sidetone
