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
    if (next != state_ || error != error_)
        wxLogMessage("RadioLink: %s %s -> %s (0x%08x)", label_, LinkStateName(state_), LinkStateName(next), error);
    state_ = next;
    error_ = error;
    shown_ = next;
}

unsigned RadioLink::Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void RadioLink::StartConnecting() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopAsked_ = false;
    MoveTo(LinkState::Connecting, 0);
}

void RadioLink::AskStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopAsked_ = true;
}

void RadioLink::Fail(unsigned error) {
    std::lock_guard<std::mutex> lock(mutex_);
    MoveTo(LinkState::Failed, error);
}

void RadioLink::WaitToRetry() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == LinkState::Lost || state_ == LinkState::Failed)
        MoveTo(LinkState::WaitingToRetry, error_);
}

void RadioLink::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopAsked_ = false;
    lossPending_ = false;
    MoveTo(LinkState::Idle, 0);
}

bool RadioLink::TakeLoss() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool pending = lossPending_;
    lossPending_ = false;
    return pending;
}

bool RadioLink::Established() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A late status 4 of a connect already given up changes nothing: its
    // status 0 follows.
    if (stopAsked_)
        return false;
    MoveTo(LinkState::Established, 0);
    return true;
}

LinkState RadioLink::Ended(unsigned error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopAsked_) {
        stopAsked_ = false;
        if (state_ != LinkState::Failed && state_ != LinkState::WaitingToRetry)
            MoveTo(LinkState::Idle, 0);
    } else if (state_ == LinkState::Connecting) {
        MoveTo(LinkState::Failed, error);
    } else if (state_ == LinkState::Established) {
        lossPending_ = true;
        MoveTo(LinkState::Lost, error);
    }
    return state_;
}
