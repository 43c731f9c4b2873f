#pragma once
// A connection to the sound server (PulseAudio, or PipeWire's pulse server)
// and the thread it runs on: the server's sinks and sources, and its life.
// A server that goes away (restarted, crashed) or does not answer is
// connected again in the background (after 1 s, then up to every 5 s);
// once it is back every device is listed again and the connection's
// streams are told, to open again on theirs. Streams without a device ask
// for their blocks on the connection's silent clock. No wait on the server
// lasts longer than kAnswerTime.
//
// Everything here runs under the thread's lock: callers take it (Lock),
// the thread holds it while it calls us. The thread is made real-time
// where the system allows it, before any stream runs on it. Only the
// connection that reports says how the server is (status and log).

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_server_answer_time.h"
#include "sound_backend.h"

namespace voicelib {

class Reporter;

// A stream on the connection, as the server thread tells it what happens.
class PulseClient {
public:
    // A sink or source has come.
    virtual void deviceCame(Direction direction, const DeviceInfo& device) = 0;
    // The server went; its streams went with it.
    virtual void serverLost() = 0;
    // The server is back, and these are its devices.
    virtual void reopen(const std::vector<DeviceInfo>& sinks, const std::vector<DeviceInfo>& sources) = 0;
    // On the silent clock; true while the client waits for a device.
    virtual bool tickSilently(std::chrono::steady_clock::time_point now) = 0;

protected:
    ~PulseClient() = default;
};

class PulseServerConnection {
public:
    static constexpr std::chrono::seconds kAnswerTime = platform::kSoundServerAnswerTime;

    // A sink or source as listed: its description, its name, and whether it
    // is a sink's monitor.
    struct Listed {
        DeviceInfo info;
        bool monitor = false;
    };
    // The devices as the player sees them: no monitors, each name its own.
    static std::vector<DeviceInfo> named(const std::vector<Listed>& listed);

    // Starts the thread and the first attempt; null without a thread. The
    // connection that reports says how the server is.
    static std::unique_ptr<PulseServerConnection> start(const Reporter& log, bool reports);
    ~PulseServerConnection();  // every client must have gone before
    PulseServerConnection(const PulseServerConnection&) = delete;
    PulseServerConnection& operator=(const PulseServerConnection&) = delete;

    class Lock {
    public:
        explicit Lock(const PulseServerConnection& server) : loop_(server.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Takes the lock. Waits for the first attempt, unless told not to. True
    // when the reporting connection was refused at once: no server is
    // there. Any other that is not up is tried again in the background (the
    // recorder's server is there: it answered the other connection).
    bool absentAfterFirstAttempt(bool wait);

    // Under the lock, as everything below.
    bool up() const { return up_; }
    bool pipewire() const { return pipewire_; }
    pa_context* context() const { return context_; }
    pa_mainloop_api* api() const { return api_; }
    const Reporter& log() const { return log_; }
    // The sinks or sources, monitors too; none while the server is away or
    // does not answer.
    std::vector<Listed> list(Direction direction);

    void add(PulseClient* client);
    void remove(PulseClient* client);
    // Clients without a device ask for their blocks on this clock.
    void runSilentClock();

    // Waits until done() (the thread wakes us at each change) or the
    // answer time is up; false then.
    bool waitFor(const std::function<bool()>& done);
    // Waits for the operation (and lets it go); false when it failed or the
    // server did not answer in time (it is then cancelled: no callback comes).
    bool await(pa_operation* operation);
    void wake() { pa_threaded_mainloop_signal(loop_, 0); }
    std::string lastError() const;

private:
    PulseServerConnection(pa_threaded_mainloop* loop, const Reporter& log, bool reports);
    // Starts connecting a new context; the state callback goes on from there.
    void connect();
    void dropContext();
    // The context connected, or failed, or did not answer in time.
    void contextReady();
    void contextLost();
    void planRetry();
    void tickSilentClock();
    // Lists every device again, then opens every stream on its device.
    void reopenStreams();
    void reopenListed();
    void setUp(bool nowUp);

    static void onContextState(pa_context* context, void* data);
    static void onServerKind(pa_context*, const pa_server_info* info, void* data);
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data);
    static void onArrivalSink(pa_context*, const pa_sink_info* sink, int eol, void* data);
    static void onArrivalSource(pa_context*, const pa_source_info* source, int eol, void* data);
    static void onRetryTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data);
    static void onSilentTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data);
    template <class Info>
    static void onRelisted(pa_context*, const Info* info, int eol, void* data,
                           std::vector<Listed> PulseServerConnection::*list, Listed (*entry)(const Info*));

    pa_threaded_mainloop* const loop_;
    pa_mainloop_api* const api_;
    const Reporter& log_;
    const bool reports_;
    pa_context* context_ = nullptr;  // the current one; a new one for each attempt
    bool up_ = false;                // the context is ready
    bool connecting_ = false;        // an attempt is under way
    bool refused_ = false;           // an attempt failed (rather than timed out)
    bool pipewire_ = false;          // the server is PipeWire's
    bool away_ = false;              // it did not answer, or went: coming back is news
    int attempts_ = 0;               // since the server was last up
    pa_time_event* retry_ = nullptr;  // the next attempt, or the present one's time limit
    pa_time_event* silentClock_ = nullptr;
    std::vector<PulseClient*> clients_;
    // Every device, while the streams are opened again.
    std::vector<Listed> sinks_, sources_;
    int listingsDue_ = 0;
};

}  // namespace voicelib
