#pragma once
// The state of one radio's server connection, shared by the GUI thread (which
// starts and stops connections, tunes and acts on losses) and the
// connection's library thread (which reports how it goes). Each transition
// is named and logged once. Nothing here waits: the GUI thread asks, the
// library's events answer, and the GUI thread follows them.
//
//   Idle -> Connecting -> Established -> (player's stop) -> Idle
//   Connecting -> Failed                 (refused, unreachable, timed out)
//   Established -> Lost                  (ended without being asked)
//   Lost, Failed -> WaitingToRetry -> Connecting
//
// Every connect carries the library's number for it, and its status events
// bring that number back: an event of an earlier connection (its end stored
// before the next connect began, and raised after) changes nothing.
//
// A stop asked for is pending until its connection's status 0 arrives; the
// next connect of the radio waits for it, as the library takes no new
// connection on a handler whose last one has not ended.
//
// Tuning to a channel that must be created first is a join: Creating until
// the server announces the channel, then Settling until the server has
// moved us into it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

enum class LinkState { Idle, Connecting, Established, Lost, WaitingToRetry, Failed };

const char* LinkStateName(LinkState state);

enum class JoinStep { None, Creating, Settling };

// A join under way: the frequency's channel, its id once announced, and
// when the step is given up (in the engine's milliseconds).
struct PendingJoin {
    JoinStep step = JoinStep::None;
    std::string channel;
    uint64_t id = 0;
    int64_t deadline = 0;
};

class RadioLink {
public:
    RadioLink(const char* label) : label_(label) {}
    RadioLink(const RadioLink&) = delete;
    RadioLink& operator=(const RadioLink&) = delete;

    // Any thread, the audio threads included: never waits.
    LinkState State() const { return shown_.load(); }
    // Why the connection last ended or failed; 0 after an asked-for end.
    unsigned Error() const;

    // GUI thread.
    // `connection` is the library's number of the connect about to start.
    // A loss not yet taken stays pending: it is followed all the same.
    void StartConnecting(unsigned connection);
    // The coming end is ours (Disconnect, a connect given up): no loss.
    void AskStop();
    // A stop was asked and its status 0 has not come yet.
    bool Stopping() const;
    // Connecting gave up on its own: Failed with `error`.
    void Fail(unsigned error);
    void WaitToRetry();
    // Idle, nothing lost and no join; a stop still pending stays pending.
    void Reset();
    // True once for each loss, for the GUI thread to act on it.
    bool TakeLoss();

    // Joins, GUI thread: the step under way, and the moves between steps.
    PendingJoin Join() const;
    void AwaitChannel(const std::string& channel, int64_t deadline);
    void Settle(uint64_t id, int64_t deadline);
    void EndJoin();

    // Library thread: status 4, and status 0 with its error, of connection
    // number `connection`. Established tells whether the radio now counts as
    // connected. Ended tells whether the GUI thread has something to follow:
    // a loss, a failure, or an asked-for end that a connect may wait for. The
    // end of a connect given up keeps its failure.
    bool Established(unsigned connection);
    bool Ended(unsigned connection, unsigned error);
    // The channel of the join's frequency was announced, or we were moved
    // into the channel the join settles in: true when that moves the join on.
    bool ChannelAnnounced(const std::string& channel);
    bool MovedInto(uint64_t id);

private:
    void MoveTo(LinkState next, unsigned error);  // under mutex_
    bool Stale(unsigned connection, const char* what) const;  // under mutex_

    const char* const label_;
    mutable std::mutex mutex_;
    LinkState state_ = LinkState::Idle;
    std::atomic<LinkState> shown_{LinkState::Idle};  // state_, for readers that must not wait
    unsigned error_ = 0;
    unsigned connection_ = 0;  // the library's number of the latest connect
    bool ended_ = true;        // its status 0 has come
    bool stopAsked_ = false;
    bool lossPending_ = false;
    PendingJoin join_;
};
