/*
 * Tracks one radio's connection as a small state machine shared between threads. Every public
 * method takes mutex_ and works on the fields under it. MoveTo is the only writer of state_,
 * error_ and the atomic shown_, so State can be read without the lock. Library events carry the
 * connection number, and Stale drops them unless it is the latest one StartConnecting stored. The
 * join fields sit beside the link state and are cleared by Reset, EndJoin and every current end.
 */
#include "engine/radio_link.h"

#include <wx/log.h>

const char* LinkStateName(LinkState state) {
    switch (state) {
    case LinkState::Idle: return "idle";
    case LinkState::Connecting: return "connecting";
    case LinkState::Established: return "established";
    case LinkState::Lost: return "lost";
    case LinkState::WaitingToRetry: return "waiting to retry";
    case LinkState::Failed: return "failed";
    }
    return "unknown";
}

void RadioLink::MoveTo(LinkState next, unsigned error) {
    // Logs only a change of state or error; a repeated move is still stored, silently.
    if (next != state_ || error != error_)
        wxLogMessage("RadioLink: %s %s -> %s (0x%08x)", label_, LinkStateName(state_), LinkStateName(next), error);
    state_ = next;
    error_ = error;
    shown_ = next;
}

bool RadioLink::Stale(unsigned connection, const char* what) const {
    if (connection == connection_)
        return false;
    wxLogMessage("RadioLink: %s ignores the %s of connection %u: connection %u is current", label_, what,
                 connection, connection_);
    return true;
}

unsigned RadioLink::Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void RadioLink::StartConnecting(unsigned connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    connection_ = connection;
    // The new connect's status 0 has not come, and a stop asked of the previous connection no
    // longer counts.
    ended_ = false;
    stopAsked_ = false;
    MoveTo(LinkState::Connecting, 0);
}

void RadioLink::AskStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopAsked_ = true;
}

bool RadioLink::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopAsked_ && !ended_;
}

void RadioLink::Fail(unsigned error) {
    std::lock_guard<std::mutex> lock(mutex_);
    MoveTo(LinkState::Failed, error);
}

void RadioLink::WaitToRetry() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Other states stay as they are, and the error of the loss or failure is kept.
    if (state_ == LinkState::Lost || state_ == LinkState::Failed)
        MoveTo(LinkState::WaitingToRetry, error_);
}

void RadioLink::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopAsked_ and ended_ are left alone, so Stopping still holds for a stop whose end has not
    // arrived.
    lossPending_ = false;
    join_ = PendingJoin{};
    MoveTo(LinkState::Idle, 0);
}

bool RadioLink::TakeLoss() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool pending = lossPending_;
    lossPending_ = false;
    return pending;
}

PendingJoin RadioLink::Join() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return join_;
}

void RadioLink::AwaitChannel(const std::string& channel, int64_t deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    join_ = PendingJoin{JoinStep::Creating, channel, 0, deadline};
}

void RadioLink::Settle(uint64_t id, int64_t deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    join_.step = JoinStep::Settling;
    join_.id = id;
    join_.deadline = deadline;
}

void RadioLink::EndJoin() {
    std::lock_guard<std::mutex> lock(mutex_);
    join_ = PendingJoin{};
}

bool RadioLink::Established(unsigned connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A late status 4 of a connect already given up changes nothing: its
    // status 0 follows.
    if (Stale(connection, "status 4") || stopAsked_)
        return false;
    // A current connection whose stop was asked for never gets here, so it is not counted as
    // connected.
    MoveTo(LinkState::Established, 0);
    return true;
}

bool RadioLink::Ended(unsigned connection, unsigned error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Stale(connection, "status 0"))
        return false;
    ended_ = true;
    join_ = PendingJoin{};
    // Idle unless the link already failed or waits to retry, so Fail followed by AskStop keeps
    // Failed when the end arrives. Ended returns true even when nothing moves, as from Idle.
    if (stopAsked_) {
        stopAsked_ = false;
        if (state_ != LinkState::Failed && state_ != LinkState::WaitingToRetry)
            MoveTo(LinkState::Idle, 0);
    } else if (state_ == LinkState::Connecting) {
        MoveTo(LinkState::Failed, error);
    } else if (state_ == LinkState::Established) {
        // Set only here, for TakeLoss to hand out once.
        lossPending_ = true;
        MoveTo(LinkState::Lost, error);
    }
    return true;
}

bool RadioLink::ChannelAnnounced(const std::string& channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    return join_.step == JoinStep::Creating && join_.channel == channel;
}

bool RadioLink::MovedInto(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return join_.step == JoinStep::Settling && join_.id == id;
}
