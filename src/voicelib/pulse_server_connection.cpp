/*
 * Keeps one context to the sound server on a threaded main loop and connects it again whenever it
 * fails, goes away or does not answer. A single time event, retry_, serves both as the present
 * attempt's time limit and as the timer for the next attempt, and connecting_ tells which of the
 * two it is. When a context becomes ready it subscribes to new sinks and sources and asks which
 * server it is; if the server had been away it lists every device again and then tells each client
 * to reopen. Callers block in waitFor, which an alarm event ends by kAnswerTime at the latest.
 */
#include "pulse_server_connection.h"

#include <algorithm>
#include <cstring>

#include "device_names.h"
#include "platform/pulse_devices.h"
#include "reporter.h"
#include "silent_pace.h"
#include "sound_thread_priority.h"

namespace voicelib {

namespace {

using Clock = std::chrono::steady_clock;
using Listed = PulseServerConnection::Listed;

// Connecting again after the server went: soon, then less and less often.
constexpr auto kFirstRetry = std::chrono::seconds(1);
// planRetry doubles from kFirstRetry up to this cap, giving delays of 1 s, 2 s, 4 s, then 5 s for
// every later attempt.
constexpr auto kLongestRetry = std::chrono::seconds(5);

template <class Duration>
pa_usec_t usec(Duration duration) {
    return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

// A time event `after` from now.
struct timeval fromNow(pa_usec_t after) {
    // Time events take an absolute wall-clock time, so the delay is added to the loop's current
    // time of day.
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, after);
    return when;
}

// One listing's results, and the connection to wake once the end-of-list call arrives.
struct Listing {
    PulseServerConnection* server;
    std::vector<Listed> devices;
};

// The description goes first in the DeviceInfo and the server's name second; streams compare that
// second field, the id, with the device they chose.
Listed entry(const platform::PulseDevice& device) { return {{device.description, device.name}, device.monitor}; }

Listed sinkEntry(const pa_sink_info* sink) { return entry(platform::SinkDevice(*sink)); }

Listed sourceEntry(const pa_source_info* source) { return entry(platform::SourceDevice(*source)); }

void onSinkListed(pa_context*, const pa_sink_info* sink, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    // The end of the list, or a failed listing, only wakes the waiter; await then judges success
    // by the operation's state.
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

}  // namespace

// Monitors are dropped before the names are made distinct, so a sink never competes with its own
// monitor.
std::vector<DeviceInfo> PulseServerConnection::named(const std::vector<Listed>& listed) {
    std::vector<DeviceInfo> devices;
    for (const Listed& device : listed) {
        if (!device.monitor) devices.push_back(device.info);
    }
    return withDistinctNames(std::move(devices));
}

PulseServerConnection::PulseServerConnection(pa_threaded_mainloop* loop, const Reporter& log, bool reports)
    : loop_(loop), api_(pa_threaded_mainloop_get_api(loop)), log_(log), reports_(reports) {}

PulseServerConnection::~PulseServerConnection() {
    // Stopping the thread first means no callback can run while the events and the context are
    // freed.
    pa_threaded_mainloop_stop(loop_);
    for (pa_time_event* event : {retry_, silentClock_}) {
        if (event) api_->time_free(event);
    }
    dropContext();
    pa_threaded_mainloop_free(loop_);
}

void PulseServerConnection::dropContext() {
    if (!context_) return;
    // The callbacks are cleared before disconnecting so that the context's last state change does
    // not reach contextLost and plan another retry.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseServerConnection::setUp(bool nowUp) {
    up_ = nowUp;
    if (reports_) log_.soundStatus(nowUp ? 1 : 0);
}

bool PulseServerConnection::waitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kAnswerTime;
    // Checked before the alarm is made, so an answer that is already there costs no time event.
    if (done()) return true;
    const struct timeval when = fromNow(usec(kAnswerTime));
    // pa_threaded_mainloop_wait has no time limit, so this event signals the loop at the deadline
    // and ends the wait.
    pa_time_event* alarm = api_->time_new(
        api_, &when, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            static_cast<PulseServerConnection*>(self)->wake();
        },
        this);
    bool finished = false;
    while (!(finished = done()) && Clock::now() < deadline) pa_threaded_mainloop_wait(loop_);
    api_->time_free(alarm);
    return finished;
}

bool PulseServerConnection::await(pa_operation* operation) {
    if (!operation) return false;
    const bool ended = waitFor([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // A cancelled operation calls back no more, so the callback never reaches data on a caller's
    // stack that has already gone.
    if (!ended) pa_operation_cancel(operation);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

std::string PulseServerConnection::lastError() const {
    return context_ ? pa_strerror(pa_context_errno(context_)) : "the sound server does not answer";
}

std::vector<Listed> PulseServerConnection::list(Direction direction) {
    // An empty list means both "no devices" and "no answer"; a listing cut short by the time limit
    // is also returned empty, never partial.
    if (!up_) return {};
    Listing listing{this, {}};
    const bool listed =
        await(direction == Direction::Playback ? pa_context_get_sink_info_list(context_, onSinkListed, &listing)
                                               : pa_context_get_source_info_list(context_, onSourceListed, &listing));
    if (!listed) return {};
    return listing.devices;
}

void PulseServerConnection::onArrivalSink(pa_context*, const pa_sink_info* sink, int eol, void* data) {
    // A query by index answers one device and then an end-of-list call; only the device itself is
    // passed on.
    if (eol || !sink) return;
    for (PulseClient* client : static_cast<PulseServerConnection*>(data)->clients_) {
        client->deviceCame(Direction::Playback, sinkEntry(sink).info);
    }
}

void PulseServerConnection::onArrivalSource(pa_context*, const pa_source_info* source, int eol, void* data) {
    if (eol || !source) return;
    for (PulseClient* client : static_cast<PulseServerConnection*>(data)->clients_) {
        client->deviceCame(Direction::Capture, sourceEntry(source).info);
    }
}

// Server thread: a sink or source came; streams that wait for it go back.
void PulseServerConnection::onServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                                          void* data) {
    // Only arrivals matter here: changed and removed devices are ignored, since the streams learn
    // of those through their own callbacks.
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    pa_operation* operation = nullptr;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        operation = pa_context_get_sink_info_by_index(context, index, onArrivalSink, data);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        operation = pa_context_get_source_info_by_index(context, index, onArrivalSource, data);
    }
    // Dropping our reference does not stop the query; its callback still comes.
    if (operation) pa_operation_unref(operation);
}

// PipeWire's pulse server names itself "PulseAudio (on PipeWire x.y.z)".
void PulseServerConnection::onServerKind(pa_context*, const pa_server_info* info, void* data) {
    static_cast<PulseServerConnection*>(data)->pipewire_ =
        info && info->server_name && std::strstr(info->server_name, "PipeWire");
}

void PulseServerConnection::onContextState(pa_context* context, void* data) {
    auto* server = static_cast<PulseServerConnection*>(data);
    // The wake comes first, so a caller waiting in absentAfterFirstAttempt sees every state
    // change, even the connecting ones that call nothing else.
    server->wake();
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) server->contextReady();
    if (!PA_CONTEXT_IS_GOOD(state)) server->contextLost();
}

// The present attempt took too long, or the next one is due.
void PulseServerConnection::onRetryTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* server = static_cast<PulseServerConnection*>(data);
    // The event is disabled before anything else, so it fires once for each time it is set.
    server->api_->time_restart(server->retry_, nullptr);
    if (server->connecting_) {
        server->connecting_ = false;
        // A timed-out attempt does not set refused_, so it counts as "does not answer" rather than
        // "no server". Dropping the context is allowed here because this is a time event and not
        // the context's own callback.
        server->dropContext();
        server->planRetry();
        return;
    }
    server->connect();
}

void PulseServerConnection::onSilentTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    static_cast<PulseServerConnection*>(data)->tickSilentClock();
}

template <class Info>
void PulseServerConnection::onRelisted(pa_context*, const Info* info, int eol, void* data,
                                       std::vector<Listed> PulseServerConnection::*list,
                                       Listed (*entry)(const Info*)) {
    auto* server = static_cast<PulseServerConnection*>(data);
    // A null info without eol means the listing failed; it ends this list just as eol does.
    if (!eol && info) {
        (server->*list).push_back(entry(info));
        return;
    }
    // The second of the two listings to end triggers the reopening.
    if (--server->listingsDue_ == 0) server->reopenListed();
}

void PulseServerConnection::connect() {
    dropContext();
    context_ = pa_context_new(api_, "Zelm Client");
    if (context_) pa_context_set_state_callback(context_, onContextState, this);
    connecting_ = true;
    // With autospawn off no server is started; a connect that fails at once counts as a refusal.
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // No server to try: refused, as one that turns us away.
        connecting_ = false;
        refused_ = true;
        dropContext();
        planRetry();
        return;
    }
    // The attempt's time limit.
    const struct timeval when = fromNow(usec(kAnswerTime));
    api_->time_restart(retry_, &when);
}

void PulseServerConnection::contextReady() {
    // Disables the time limit; resetting attempts_ makes the next loss retry after 1 s again.
    api_->time_restart(retry_, nullptr);
    connecting_ = false;
    attempts_ = 0;
    pa_context_set_subscribe_callback(context_, onServerEvent, this);
    pa_operation* subscribed = pa_context_subscribe(
        context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
        nullptr, nullptr);
    if (subscribed) pa_operation_unref(subscribed);
    // Answered before any listing asked for after it, so known by the time
    // a stream opens.
    if (pa_operation* asked = pa_context_get_server_info(context_, onServerKind, this)) pa_operation_unref(asked);
    setUp(true);
    // Streams are reopened only when the server comes back. On a first success without away_ they
    // were opened normally, and opening them again would duplicate them.
    if (away_) reopenStreams();
    away_ = false;
}

void PulseServerConnection::contextLost() {
    connecting_ = false;
    refused_ = true;
    // A failed attempt while the server was already down only plans the next retry; clients are
    // told just once, when the server actually goes.
    if (up_) {
        if (reports_) {
            log_.log(VOICE_LOG_WARNING, "the sound server is gone (%s): no sound device works until it is back",
                     lastError().c_str());
        }
        for (PulseClient* client : clients_) client->serverLost();
        away_ = true;
        setUp(false);
    }
    // Not let go here: the context is still calling us. The retry does.
    api_->time_restart(retry_, nullptr);
    planRetry();
}

void PulseServerConnection::planRetry() {
    // The shift stops at 3, so the delay never exceeds 8 s before the cap and the shift cannot
    // overflow however many attempts fail.
    const auto delay = std::min<std::chrono::milliseconds>(kFirstRetry * (1 << std::min(attempts_, 3)), kLongestRetry);
    ++attempts_;
    const struct timeval when = fromNow(usec(delay));
    api_->time_restart(retry_, &when);
}

void PulseServerConnection::runSilentClock() {
    const struct timeval when = fromNow(usec(kSilentTick));
    api_->time_restart(silentClock_, &when);
}

void PulseServerConnection::tickSilentClock() {
    const auto now = Clock::now();
    bool waiting = false;
    // Each client is ticked; putting waiting on the right keeps the || from skipping clients once
    // one of them waits.
    for (PulseClient* client : clients_) waiting = client->tickSilently(now) || waiting;
    if (waiting) {
        runSilentClock();
    } else {
        // The clock stops once no client waits; becomeSilent starts it again through
        // runSilentClock.
        api_->time_restart(silentClock_, nullptr);
    }
}

void PulseServerConnection::reopenStreams() {
    sinks_.clear();
    sources_.clear();
    listingsDue_ = 0;
    // Lambdas without captures convert to the plain function pointers the library expects; the
    // member pointer picks which list each fills.
    auto sinkDone = [](pa_context* c, const pa_sink_info* i, int eol, void* d) {
        onRelisted(c, i, eol, d, &PulseServerConnection::sinks_, sinkEntry);
    };
    auto sourceDone = [](pa_context* c, const pa_source_info* i, int eol, void* d) {
        onRelisted(c, i, eol, d, &PulseServerConnection::sources_, sourceEntry);
    };
    for (pa_operation* operation : {pa_context_get_sink_info_list(context_, sinkDone, this),
                                    pa_context_get_source_info_list(context_, sourceDone, this)}) {
        if (!operation) continue;
        ++listingsDue_;
        pa_operation_unref(operation);
    }
    // If neither listing could be issued, the clients reopen at once with empty device lists.
    if (listingsDue_ == 0) reopenListed();
}

void PulseServerConnection::reopenListed() {
    const std::vector<DeviceInfo> sinkNames = named(sinks_), sourceNames = named(sources_);
    for (PulseClient* client : clients_) client->reopen(sinkNames, sourceNames);
    if (reports_) log_.log(VOICE_LOG_WARNING, "the sound server is back: sound works again");
}

void PulseServerConnection::add(PulseClient* client) { clients_.push_back(client); }

void PulseServerConnection::remove(PulseClient* client) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

std::unique_ptr<PulseServerConnection> PulseServerConnection::start(const Reporter& log, bool reports) {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop) return nullptr;
    std::unique_ptr<PulseServerConnection> server(new PulseServerConnection(loop, log, reports));
    // Both events are created disabled (no time) and are only set later by connect, planRetry and
    // runSilentClock.
    server->retry_ = server->api_->time_new(server->api_, nullptr, onRetryTime, server.get());
    server->silentClock_ = server->api_->time_new(server->api_, nullptr, onSilentTick, server.get());
    if (pa_threaded_mainloop_start(loop) < 0) return nullptr;
    // Holding the lock keeps the thread from running callbacks until the first attempt is fully
    // set up.
    Lock lock(*server);
    // Each stream runs on its server connection's thread: made real-time
    // as it first runs, before any stream.
    pa_mainloop_api_once(
        server->api_,
        [](pa_mainloop_api*, void* self) {
            const auto* server = static_cast<PulseServerConnection*>(self);
            // Runs on the loop thread at its next turn, before any stream exists; reports_ tells
            // the playback connection's thread from the capture one's.
            raiseSoundThread(server->log_, server->reports_ ? "the playback streams" : "the capture streams");
        },
        server.get());
    server->connect();
    return server;
}

bool PulseServerConnection::absentAfterFirstAttempt(bool wait) {
    Lock lock(*this);
    if (wait) waitFor([&] { return up_ || refused_; });
    const bool ready = up_;
    // Only the reporting connection can call the server absent. The recorder, called with wait
    // false just after the other connection answered, is usually still connecting: it is marked
    // away, so contextReady later reopens its streams.
    const bool absent = !ready && refused_ && reports_;
    if (!ready && !absent) {
        away_ = true;
        if (reports_) {
            log_.log(VOICE_LOG_WARNING,
                     "the sound server does not answer within %d s: no sound device works until it does; "
                     "trying again in the background",
                     static_cast<int>(kAnswerTime.count()));
        }
        setUp(false);
    }
    return absent;
}

}  // namespace voicelib
