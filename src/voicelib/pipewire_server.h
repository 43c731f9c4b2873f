#pragma once
// A connection to PipeWire and the thread it runs on: the audio devices the
// graph has (its sink and source nodes, under the descriptions the
// desktop's sound settings show), the session's default devices, and the
// server's life. A server that goes away (restarted, crashed) is connected
// again in the background (after 1 s, then up to every 5 s); its streams
// are told as it goes and as it comes back.
//
// Everything here runs under the thread's lock: callers take it (Lock),
// the thread holds it while it calls us. The streams' sound runs on
// PipeWire's data thread, which is made real-time as it starts.

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_server_answer_time.h"
#include "sound_backend.h"

namespace voicelib {

class Reporter;

struct PipeWireNode {
    uint32_t id = 0;
    Direction direction = Direction::Playback;
    std::string name;         // the device's id: the same name PulseAudio clients know it by
    std::string description;  // what the desktop shows
};

// A stream of the server's, as the server tells it what happens.
class PipeWireClient {
public:
    virtual void deviceCame(const PipeWireNode& node) = 0;
    virtual void deviceGone(uint32_t id) = 0;
    virtual void serverLost() = 0;
    virtual void serverBack() = 0;
    // On the silent clock while the server is away; true while the client
    // still wants the clock.
    virtual bool tickSilently(std::chrono::steady_clock::time_point now) = 0;

protected:
    ~PipeWireClient() = default;
};

class PipeWireServer {
public:
    static constexpr std::chrono::seconds kAnswerTime = platform::kSoundServerAnswerTime;

    // Null when PipeWire does not answer now: no socket, or no answer in time.
    static std::unique_ptr<PipeWireServer> start(const Reporter& log);
    ~PipeWireServer();  // every client must have gone before
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    class Lock {
    public:
        explicit Lock(const PipeWireServer& server) : loop_(server.loop_) { pw_thread_loop_lock(loop_); }
        ~Lock() { pw_thread_loop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pw_thread_loop* loop_;
    };

    // Under the lock, as everything below.
    bool up() const { return up_; }
    pw_core* core() const { return core_; }
    pw_loop* loop() const { return pw_thread_loop_get_loop(loop_); }
    const Reporter& log() const { return log_; }
    // The devices of a direction, in the order they came.
    std::vector<PipeWireNode> nodes(Direction direction) const;
    // The session's default device's name; "" when it has none.
    std::string defaultName(Direction direction) const;

    void add(PipeWireClient* client);
    void remove(PipeWireClient* client);
    // Clients without a device ask for their blocks on this clock.
    void runSilentClock();

    // Waits until done() (the thread wakes us at each change) or the answer
    // time is up; false then.
    bool waitFor(const std::function<bool()>& done);
    void wake() { pw_thread_loop_signal(loop_, false); }

private:
    PipeWireServer(const Reporter& log, pw_thread_loop* loop, pw_context* context);
    bool raiseDataThread();
    void connect();
    void dropConnection();
    void connectionLost();
    void planRetry();
    void tickSilentClock();
    void synced();
    void nodeAdded(uint32_t id, const spa_dict* props);
    void objectRemoved(uint32_t id);
    void defaultChanged(const char* key, const char* value);
    static void onRetryTime(void* self, uint64_t expirations);
    static void onSilentTick(void* self, uint64_t expirations);
    static void onGlobal(void* self, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                         const spa_dict* props);
    static void onGlobalRemove(void* self, uint32_t id);
    static void onCoreDone(void* self, uint32_t id, int seq);
    static void onCoreError(void* self, uint32_t id, int seq, int res, const char* message);
    static int onMetadataProperty(void* self, uint32_t subject, const char* key, const char* type, const char* value);

    const Reporter& log_;
    pw_thread_loop* const loop_;
    pw_context* const context_;
    spa_source* retry_ = nullptr;  // the next attempt, or the present one's time limit
    spa_source* silentClock_ = nullptr;
    pw_core* core_ = nullptr;  // a new one for each attempt
    pw_registry* registry_ = nullptr;
    pw_metadata* defaults_ = nullptr;
    spa_hook coreListener_{}, registryListener_{}, defaultsListener_{};
    int syncSeq_ = 0;
    bool up_ = false;
    bool broken_ = false;  // the server ended the connection
    bool away_ = false;  // it went: coming back is news
    int attempts_ = 0;   // since it was last up
    std::string lostBecause_;
    std::vector<PipeWireNode> nodes_;
    std::string defaultSink_, defaultSource_;
    std::vector<PipeWireClient*> clients_;
};

}  // namespace voicelib
