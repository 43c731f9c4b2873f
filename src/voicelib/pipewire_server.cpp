/*
 * Keeps one PipeWire connection on a thread loop of its own. connect binds the core and registry,
 * and registry events gather the nodes and the "default" metadata. The connection counts as up
 * once a core sync is answered. A single retry timer serves both as an attempt's time limit and as
 * the wait before the next attempt, so loss, error and silence all end in onRetryTime, which tears
 * down and reconnects outside PipeWire's callbacks. Clients hear of devices and of the server's
 * loss or return through PipeWireClient. A second timer ticks them while they want it.
 */
#include "pipewire_server.h"

#include <spa/utils/json.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/pipewire_devices.h"
#include "reporter.h"
#include "silent_pace.h"
#include "sound_thread_priority.h"

namespace voicelib {

namespace {

using Clock = std::chrono::steady_clock;

// Connecting again after the server went: soon, then less and less often.
constexpr auto kFirstRetry = std::chrono::seconds(1);
// planRetry doubles from kFirstRetry and caps at this value, so waits run 1 s, 2 s, 4 s, then 5 s
// each time after.
constexpr auto kLongestRetry = std::chrono::seconds(5);

// Splits a relative time into whole seconds and the nanoseconds left over; for example, 1500 ms
// becomes {1, 500000000}.
timespec inTime(std::chrono::nanoseconds after) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(after);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((after - seconds).count())};
}

// One shot, relative to now, with no repeat interval. Arming again replaces any earlier expiry.
void arm(pw_loop* loop, spa_source* timer, std::chrono::nanoseconds after) {
    timespec value = inTime(after);
    pw_loop_update_timer(loop, timer, &value, nullptr, false);
}

// A zero time disarms the timer, as with timerfd.
void disarm(pw_loop* loop, spa_source* timer) {
    timespec never{0, 0};
    pw_loop_update_timer(loop, timer, &never, nullptr, false);
}

// The session manager writes a default as {"name": "NODE NAME"}.
std::string nameInJson(const char* value) {
    // Any value that is not an object with a "name" string gives "", which callers treat as no
    // default.
    if (!value) return "";
    spa_json outer, object;
    spa_json_init(&outer, value, std::strlen(value));
    if (spa_json_enter_object(&outer, &object) <= 0) return "";
    char key[64];
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0) {
            char name[1024];
            return spa_json_get_string(&object, name, sizeof name) > 0 ? name : "";
        }
        const char* skipped = nullptr;
        // Skips the value of a key that is not "name", so the next key can be read.
        if (spa_json_next(&object, &skipped) <= 0) break;
    }
    return "";
}

}  // namespace

std::unique_ptr<PipeWireServer> PipeWireServer::start(const Reporter& log) {
    static std::once_flag initialised;
    // pw_init runs once per process, however many servers are started.
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    pw_thread_loop* loop = pw_thread_loop_new("zelm-pipewire", nullptr);
    if (!loop) return nullptr;
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context) {
        pw_thread_loop_destroy(loop);
        return nullptr;
    }
    std::unique_ptr<PipeWireServer> server(new PipeWireServer(log, loop, context));
    // If the thread does not start, the unique_ptr destroys the server and the context with it.
    if (pw_thread_loop_start(loop) < 0) return nullptr;
    Lock lock(*server);
    server->connect();
    // connect leaves core_ null when it cannot reach a socket, so waiting ends at once in that
    // case. Otherwise it ends on the first completed sync or when the attempt's time limit drops
    // the connection.
    server->waitFor([&] { return server->up_ || !server->core_; });
    if (!server->up_ || !server->raiseDataThread()) {
        server->dropConnection();
        return nullptr;
    }
    return server;
}

PipeWireServer::PipeWireServer(const Reporter& log, pw_thread_loop* loop, pw_context* context)
    : log_(log), loop_(loop), context_(context) {
    // Both timers start unarmed. retry_ is armed by connect or planRetry, and silentClock_ by
    // runSilentClock.
    retry_ = pw_loop_add_timer(this->loop(), &PipeWireServer::onRetryTime, this);
    silentClock_ = pw_loop_add_timer(this->loop(), &PipeWireServer::onSilentTick, this);
}

// The streams' sound runs on the data thread: started now and made
// real-time on itself before any stream runs on it (an invocation before it
// runs would run on the caller's thread).
bool PipeWireServer::raiseDataThread() {
    pw_data_loop* data = pw_context_get_data_loop(context_);
    if (pw_data_loop_start(data) < 0) return false;
    // block is false, so the call is queued on the data thread and the caller does not wait for
    // it.
    pw_loop_invoke(pw_data_loop_get_loop(data),
                   [](spa_loop*, bool, uint32_t, const void*, size_t, void* self) {
                       raiseSoundThread(static_cast<PipeWireServer*>(self)->log_, "the PipeWire streams");
                       return 0;
                   },
                   0, nullptr, 0, false, this);
    return true;
}

PipeWireServer::~PipeWireServer() {
    // The thread is stopped first, so no callback runs while the rest is torn down without the
    // lock.
    pw_thread_loop_stop(loop_);
    dropConnection();
    pw_loop_destroy_source(loop(), retry_);
    pw_loop_destroy_source(loop(), silentClock_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

void PipeWireServer::connect() {
    // The event tables are built once and shared by every connection; only the version and the
    // handlers are set.
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = &PipeWireServer::onCoreDone;
        events.error = &PipeWireServer::onCoreError;
        return events;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = &PipeWireServer::onGlobal;
        events.global_remove = &PipeWireServer::onGlobalRemove;
        return events;
    }();
    // Each attempt begins with a fresh core, so whatever a failed or lost connection left behind
    // is dropped first.
    dropConnection();
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) {
        // No server to try.
        lostBecause_ = std::strerror(errno);
        planRetry();
        return;
    }
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    // The attempt's time limit.
    arm(loop(), retry_, kAnswerTime);
}

// A connection that never existed leaves nothing to do. Clients are not told that the nodes are
// gone; connectionLost tells them that the server is gone instead.
void PipeWireServer::dropConnection() {
    if (!core_) return;
    nodes_.clear();
    defaultSink_.clear();
    defaultSource_.clear();
    if (defaults_) {
        // Each listener is removed before its proxy is destroyed, so no event reaches this object
        // from a proxy that is being destroyed.
        spa_hook_remove(&defaultsListener_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(defaults_));
        defaults_ = nullptr;
    }
    spa_hook_remove(&registryListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    registry_ = nullptr;
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
    core_ = nullptr;
}

// Every global the registry had when connecting was answered before this:
// the devices and, once its defaults were read (a second round), the
// session's defaults are known.
void PipeWireServer::synced() {
    // Later syncs on the same connection answer here too, but only the first one after connecting
    // counts.
    if (up_) return;
    disarm(loop(), retry_);
    up_ = true;
    attempts_ = 0;
    log_.soundStatus(1);
    // On the first connection away_ is false, so clients are told nothing. They hear serverBack
    // only after a serverLost.
    if (!away_) return;
    away_ = false;
    for (PipeWireClient* client : clients_) client->serverBack();
    log_.log(VOICE_LOG_WARNING, "the sound server is back: sound works again");
}

// The server went. Its streams go with it, outside its own callback.
void PipeWireServer::connectionLost() {
    // A failed attempt while the server is already down does not log or notify again; it only
    // schedules the next attempt.
    if (up_) {
        log_.log(VOICE_LOG_WARNING, "the sound server is gone (%s): no sound device works until it is back",
                 lostBecause_.c_str());
        up_ = false;
        away_ = true;
        for (PipeWireClient* client : clients_) client->serverLost();
        log_.soundStatus(0);
    }
    dropConnection();
    planRetry();
}

void PipeWireServer::planRetry() {
    // attempts_ at 0, 1 and 2 gives 1, 2 and 4 s. From 3 on, the shift stays at 8 s and the cap
    // gives 5 s.
    const auto delay = std::min<std::chrono::milliseconds>(kFirstRetry * (1 << std::min(attempts_, 3)), kLongestRetry);
    ++attempts_;
    arm(loop(), retry_, delay);
}

// The server went, the present attempt took too long, or the next one is due.
void PipeWireServer::onRetryTime(void* self, uint64_t) {
    auto* server = static_cast<PipeWireServer*>(self);
    if (!server->core_) {
        server->connect();
        return;
    }
    // With a core but no error, the attempt's time limit ran out before the sync was answered.
    // broken_ is reset so that the next connection starts clean.
    if (!server->broken_) server->lostBecause_ = "it does not answer";
    server->broken_ = false;
    server->connectionLost();
    // Lets a waitFor under way see that core_ is null or up_ has changed.
    server->wake();
}

void PipeWireServer::onCoreDone(void* self, uint32_t id, int seq) {
    auto* server = static_cast<PipeWireServer*>(self);
    // The sync number changes when the "default" metadata is bound, so an answer to the first sync
    // is ignored and up waits for the defaults.
    if (id != PW_ID_CORE || seq != server->syncSeq_) return;
    server->synced();
    server->wake();
}

void PipeWireServer::onCoreError(void* self, uint32_t id, int, int res, const char* message) {
    auto* server = static_cast<PipeWireServer*>(self);
    // Only a broken pipe on the core counts as the server going; other errors are ignored here.
    if (id != PW_ID_CORE || res != -EPIPE) return;  // a stream's errors are the stream's
    server->lostBecause_ = message ? message : std::strerror(-res);
    // Not let go here: the core is still calling us. The timer does.
    server->broken_ = true;
    arm(server->loop(), server->retry_, std::chrono::milliseconds(1));
}

// Node globals go to nodeAdded. Of the rest, only the first metadata object named "default" is
// bound.
void PipeWireServer::onGlobal(void* self, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    auto* server = static_cast<PipeWireServer*>(self);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        server->nodeAdded(id, props);
        return;
    }
    const char* name = props ? spa_dict_lookup(props, PW_KEY_METADATA_NAME) : nullptr;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || !name || std::strcmp(name, "default") != 0 ||
        server->defaults_) {
        return;
    }
    static const pw_metadata_events metadataEvents = [] {
        pw_metadata_events events{};
        events.version = PW_VERSION_METADATA_EVENTS;
        events.property = &PipeWireServer::onMetadataProperty;
        return events;
    }();
    server->defaults_ =
        static_cast<pw_metadata*>(pw_registry_bind(server->registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
    if (!server->defaults_) return;
    pw_metadata_add_listener(server->defaults_, &server->defaultsListener_, &metadataEvents, server);
    // Its values come before the answer to this.
    server->syncSeq_ = pw_core_sync(server->core_, PW_ID_CORE, server->syncSeq_);
}

void PipeWireServer::nodeAdded(uint32_t id, const spa_dict* props) {
    platform::PipeWireDevice device;
    // Nodes that PipeWireDeviceOf does not accept are not kept. Their removal is then ignored in
    // objectRemoved.
    if (!platform::PipeWireDeviceOf(props, device)) return;
    nodes_.push_back(
        {id, device.playback ? Direction::Playback : Direction::Capture, device.name, device.description});
    // During the first sync, nodes are gathered silently; clients hear of new devices only while
    // up.
    if (!up_) return;
    for (PipeWireClient* client : clients_) client->deviceCame(nodes_.back());
}

void PipeWireServer::onGlobalRemove(void* self, uint32_t id) { static_cast<PipeWireServer*>(self)->objectRemoved(id); }

void PipeWireServer::objectRemoved(uint32_t id) {
    const auto gone = std::remove_if(nodes_.begin(), nodes_.end(), [id](const PipeWireNode& n) { return n.id == id; });
    // Ids that were never kept nodes, such as the metadata object, end here without telling
    // clients.
    if (gone == nodes_.end()) return;
    nodes_.erase(gone, nodes_.end());
    for (PipeWireClient* client : clients_) client->deviceGone(id);
}

int PipeWireServer::onMetadataProperty(void* self, uint32_t subject, const char* key, const char*, const char* value) {
    // Only properties on the core's id are read, which is where the session defaults are kept.
    if (subject == PW_ID_CORE) static_cast<PipeWireServer*>(self)->defaultChanged(key, value);
    return 0;
}

void PipeWireServer::defaultChanged(const char* key, const char* value) {
    // Keys other than the audio sink and source defaults leave both names as they are.
    if (!key) {  // all cleared
        defaultSink_.clear();
        defaultSource_.clear();
    } else if (std::strcmp(key, "default.audio.sink") == 0) {
        defaultSink_ = nameInJson(value);
    } else if (std::strcmp(key, "default.audio.source") == 0) {
        defaultSource_ = nameInJson(value);
    }
}

// Returns copies, so the caller may use them after letting go of the lock.
std::vector<PipeWireNode> PipeWireServer::nodes(Direction direction) const {
    std::vector<PipeWireNode> found;
    for (const PipeWireNode& node : nodes_) {
        if (node.direction == direction) found.push_back(node);
    }
    return found;
}

std::string PipeWireServer::defaultName(Direction direction) const {
    return direction == Direction::Playback ? defaultSink_ : defaultSource_;
}

void PipeWireServer::add(PipeWireClient* client) { clients_.push_back(client); }

void PipeWireServer::remove(PipeWireClient* client) {
    // Removes every entry for client, so a client added twice is fully removed.
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void PipeWireServer::runSilentClock() { arm(loop(), silentClock_, kSilentTick); }

void PipeWireServer::onSilentTick(void* self, uint64_t) { static_cast<PipeWireServer*>(self)->tickSilentClock(); }

void PipeWireServer::tickSilentClock() {
    const auto now = Clock::now();
    bool waiting = false;
    // The tick comes first in the OR, so each client is ticked even after another has asked to go
    // on.
    for (PipeWireClient* client : clients_) waiting = client->tickSilently(now) || waiting;
    // The timer fires once per arming and is armed again only while at least one client still
    // wants it.
    if (waiting) runSilentClock();
}

bool PipeWireServer::waitFor(const std::function<bool()>& done) {
    // The deadline is fixed on entry, so repeated wake-ups cannot stretch the wait past
    // kAnswerTime.
    const auto deadline = Clock::now() + kAnswerTime;
    while (!done()) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        timespec until;
        pw_thread_loop_get_time(loop_, &until, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
        // Releases the lock while asleep and takes it back before done() is checked again. A
        // wake() or the deadline ends the sleep.
        pw_thread_loop_timed_wait_full(loop_, &until);
    }
    return true;
}

}  // namespace voicelib
