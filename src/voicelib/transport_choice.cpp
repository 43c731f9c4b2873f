#include "transport_choice.h"

namespace voicelib {

TransportChoice::TransportChoice(Clock::time_point now)
    : lastHeard_(now), lastPing_(now - kQuietPing), firstUnanswered_(now), lastVoice_(now - kVoiceRecent) {}

void TransportChoice::answered(Clock::time_point now) {
    lastHeard_ = now;
    if (awaiting_) ++answersInRow_;
    awaiting_ = false;
}

void TransportChoice::pinged(Clock::time_point now) {
    // A ping that went unanswered while another was asked breaks the row.
    if (awaiting_) answersInRow_ = 0;
    if (!awaiting_) firstUnanswered_ = now;
    awaiting_ = true;
    lastPing_ = now;
}

TransportChoice::Clock::time_point TransportChoice::nextPing() const {
    if (path_ == Path::Tcp) return lastPing_ + kQuickPing;
    return lastPing_ + (lastVoice_ + kVoiceRecent > lastPing_ ? kVoicePing : kQuietPing);
}

TransportChoice::Reason TransportChoice::update(Clock::time_point now) {
    if (path_ == Path::Tcp) {
        if (answersInRow_ < (fellBack_ ? kAnswersToReturn : 1)) return Reason::None;
        path_ = Path::Udp;
        return fellBack_ ? Reason::AnswersAgain : Reason::FirstAnswer;
    }
    if (awaiting_ && now - lastHeard_ >= kSilenceLimit && now - firstUnanswered_ >= kAnswerTime) {
        path_ = Path::Tcp;
        fellBack_ = true;
        answersInRow_ = 0;
        return Reason::Silent;
    }
    return Reason::None;
}

TransportChoice::Clock::time_point TransportChoice::nextCheck() const {
    if (path_ == Path::Tcp || !awaiting_) return Clock::time_point::max();
    const auto silent = lastHeard_ + kSilenceLimit;
    const auto answered = firstUnanswered_ + kAnswerTime;
    return silent > answered ? silent : answered;
}

const char* reasonText(TransportChoice::Reason reason) {
    switch (reason) {
    case TransportChoice::Reason::FirstAnswer: return "the server answered over UDP";
    case TransportChoice::Reason::Silent: return "nothing came back over UDP for 3 s";
    case TransportChoice::Reason::AnswersAgain: return "UDP pings are answered again";
    default: return "no change";
    }
}

}  // namespace voicelib
