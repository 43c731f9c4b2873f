#pragma once
// Which way one connection's voice goes, UDP or the TCP tunnel, decided from
// what comes back over UDP. Pure rules on a clock the caller gives, so that
// tests step through them.
//
// - Voice starts on TCP; the first answer to a UDP ping moves it to UDP.
// - On UDP, voice falls back to TCP once kMissesToFallBack pings in a row
//   went unanswered (each given kAnswerTime) and nothing came back for
//   kSilenceLimit. One lost ping is no dead path: once a ping goes
//   unanswered the next follows after kQuickPing, however quiet the radio
//   is. This holds at any time, not only before UDP first worked. Only
//   answers count: voice arriving over UDP proves the way to us, not the
//   way back.
// - Back on TCP, kAnswersToReturn pings answered in a row bring it back (one
//   lucky packet on a dying path does not).
// - Pings: every kQuickPing while on TCP (deciding), every kVoicePing while
//   voice flows either way (so that a dead path is found within
//   kSilenceLimit while it matters, and a few lost answers on a lossy path
//   are not taken for a dead one), every kQuietPing otherwise.
// - Pinning to the tunnel: on TCP, once a ping has gone kAnswerTime without
//   an answer, the caller tunnels a message that turns the server's sending
//   to TCP, and again each kSilenceLimit that nothing comes back. The
//   server would otherwise go on sending over UDP, where nothing may arrive.
//   Not at once on connecting: over a path that works, our turn back to UDP
//   could reach the server before the tunnelled message does.
//
// The stock server sends to a client over the path the client last sent
// voice on (a tunnelled message moves it to TCP, a UDP voice packet back to
// UDP; pings move nothing), so one choice serves both directions.

#include <chrono>

namespace voicelib {

class TransportChoice {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSilenceLimit{3000};
    static constexpr std::chrono::milliseconds kAnswerTime{1000};
    static constexpr std::chrono::milliseconds kQuickPing{1000};
    static constexpr std::chrono::milliseconds kVoicePing{500};
    static constexpr std::chrono::milliseconds kQuietPing{5000};
    // Voice within this long counts as flowing.
    static constexpr std::chrono::milliseconds kVoiceRecent{5000};
    static constexpr int kAnswersToReturn = 2;
    static constexpr int kMissesToFallBack = 3;

    enum class Path { Tcp, Udp };
    enum class Reason { None, FirstAnswer, Silent, AnswersAgain };

    explicit TransportChoice(Clock::time_point now);

    Path path() const { return path_; }
    // One of our UDP pings came back.
    void answered(Clock::time_point now);
    // A UDP ping went out.
    void pinged(Clock::time_point now);
    // Voice was sent or received.
    void voiceFlowed(Clock::time_point now) { lastVoice_ = now; }
    // When the next UDP ping is due.
    Clock::time_point nextPing() const;
    // Applies the rules; returns why the path changed, or None.
    Reason update(Clock::time_point now);
    // When update may next change the path (for the caller's wait).
    Clock::time_point nextCheck() const;
    // When the server must next be turned to the tunnel (max: not now).
    Clock::time_point nextPin() const;
    // The caller tunnelled the message that turns the server to TCP; true
    // for the first since voice went to TCP.
    bool pinned(Clock::time_point now);

private:
    Path path_ = Path::Tcp;
    bool fellBack_ = false;
    Clock::time_point lastHeard_;
    Clock::time_point lastPing_;
    Clock::time_point firstUnanswered_;
    bool awaiting_ = false;
    // Pings since the last answer, and when the one that makes enough to
    // fall back went.
    int unanswered_ = 0;
    Clock::time_point lastMissNeeded_;
    Clock::time_point lastVoice_;
    int answersInRow_ = 0;
    bool pinnedSinceTcp_ = false;
    Clock::time_point lastPin_;
};

// Why the path changed, for the log.
const char* reasonText(TransportChoice::Reason reason);

}  // namespace voicelib
