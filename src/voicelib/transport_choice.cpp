/*
 * Keeps the UDP-or-TCP decision as timestamps and counters. answered, pinged and voiceFlowed
 * update them; nextPing, nextCheck and nextPin read them to time the caller's wait, and update
 * switches the path. The constructor backdates lastPing_, so the first ping is due at once.
 */
#include "transport_choice.h"

#include <algorithm>

namespace voicelib {

TransportChoice::TransportChoice(Clock::time_point now)
    : lastHeard_(now), lastPing_(now - kQuietPing), firstUnanswered_(now), lastVoice_(now - kVoiceRecent) {}

void TransportChoice::answered(Clock::time_point now) {
    lastHeard_ = now;
    // Only an answer to an outstanding ping counts, so a second answer to one ping cannot lengthen
    // the row.
    if (awaiting_) ++answersInRow_;
    awaiting_ = false;
    unanswered_ = 0;
}

void TransportChoice::pinged(Clock::time_point now) {
    // A ping that went unanswered while another was asked breaks the row.
    if (awaiting_) answersInRow_ = 0;
    if (!awaiting_) firstUnanswered_ = now;
    awaiting_ = true;
    lastPing_ = now;
    // Fires only when the count reaches exactly kMissesToFallBack: for pings at 0, 1 and 2 s with
    // no answers, it records 2 s.
    if (++unanswered_ == kMissesToFallBack) lastMissNeeded_ = now;
}

TransportChoice::Clock::time_point TransportChoice::nextPing() const {
    if (path_ == Path::Tcp) return lastPing_ + kQuickPing;
    // Voice since the last ping, or up to kVoiceRecent before it, makes pings come every
    // kVoicePing.
    const auto every = lastVoice_ + kVoiceRecent > lastPing_ ? kVoicePing : kQuietPing;
    return lastPing_ + (awaiting_ ? std::min<Clock::duration>(every, kQuickPing) : every);
}

TransportChoice::Reason TransportChoice::update(Clock::time_point now) {
    if (path_ == Path::Tcp) {
        // After a fallback it takes two answers in a row, but only one for the very first move to
        // UDP.
        if (answersInRow_ < (fellBack_ ? kAnswersToReturn : 1)) return Reason::None;
        path_ = Path::Udp;
        return fellBack_ ? Reason::AnswersAgain : Reason::FirstAnswer;
    }
    if (now >= nextCheck()) {
        path_ = Path::Tcp;
        fellBack_ = true;
        answersInRow_ = 0;
        pinnedSinceTcp_ = false;
        return Reason::Silent;
    }
    return Reason::None;
}

TransportChoice::Clock::time_point TransportChoice::nextCheck() const {
    if (path_ == Path::Tcp || unanswered_ < kMissesToFallBack) return Clock::time_point::max();
    // Both conditions must hold. Last heard at 0 s and the third miss at 2.5 s give a check at
    // max(3 s, 3.5 s) = 3.5 s.
    return std::max(lastHeard_ + kSilenceLimit, lastMissNeeded_ + kAnswerTime);
}

TransportChoice::Clock::time_point TransportChoice::nextPin() const {
    if (path_ == Path::Udp) return Clock::time_point::max();
    // The first pin waits until a ping has gone kAnswerTime unanswered. Later ones come
    // kSilenceLimit after the later of the last pin and the last answer.
    if (!pinnedSinceTcp_) return awaiting_ ? firstUnanswered_ + kAnswerTime : Clock::time_point::max();
    return std::max(lastPin_, lastHeard_) + kSilenceLimit;
}

bool TransportChoice::pinned(Clock::time_point now) {
    const bool first = !pinnedSinceTcp_;
    pinnedSinceTcp_ = true;
    lastPin_ = now;
    return first;
}

const char* reasonText(TransportChoice::Reason reason) {
    switch (reason) {
    case TransportChoice::Reason::FirstAnswer: return "the server answered over UDP";
    case TransportChoice::Reason::Silent: return "nothing came back over UDP: 3 pings in a row unanswered";
    case TransportChoice::Reason::AnswersAgain: return "UDP pings are answered again";
    default: return "no change";
    }
}

}  // namespace voicelib
