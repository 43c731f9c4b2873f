#pragma once
// The state of one radio's server connection, shared by the GUI thread (which
// starts and stops connections and acts on losses) and the connection's
// library thread (which reports how it goes). Each transition is named and
// logged once.
//
//   Idle -> Connecting -> Established -> (player's stop) -> Idle
//   Connecting -> Failed                 (refused, unreachable, timed out)
//   Established -> Lost                  (ended without being asked)
//   Lost, Failed -> WaitingToRetry -> Connecting

#include <atomic>
#include <mutex>

enum class LinkState { Idle, Connecting, Established, Lost, WaitingToRetry, Failed };

const char* LinkStateName(LinkState state);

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
    // A loss not yet taken stays pending: it is followed all the same.
    void StartConnecting();
    // The coming end is ours (Disconnect, a connect given up): no loss.
    void AskStop();
    // Connecting gave up on its own: Failed with `error`.
    void Fail(unsigned error);
    void WaitToRetry();
    void Reset();
    // True once for each loss, for the GUI thread to act on it.
    bool TakeLoss();

    // Library thread: status 4, and status 0 with its error. Established
    // tells whether the radio now counts as connected; Ended gives the new
    // state (Lost when nobody asked for the end of an established one). The
    // end of a connect given up keeps its failure.
    bool Established();
    LinkState Ended(unsigned error);

private:
    void MoveTo(LinkState next, unsigned error);  // under mutex_

    const char* const label_;
    mutable std::mutex mutex_;
    LinkState state_ = LinkState::Idle;
    std::atomic<LinkState> shown_{LinkState::Idle};  // state_, for readers that must not wait
    unsigned error_ = 0;
    bool stopAsked_ = false;
    bool lossPending_ = false;
};
