#pragma once
// Who is talking on one connection, and when each is told: the first packet
// of a transmission raises its start, a terminator or a silence of kGap ends
// it on the network, and its stop is raised only once the receive path has
// played it out. So every transmission reaches the caller as start, blocks,
// stop. A client's next transmission waits, held, for the stop of the one
// before; a packet of a transmission already stopped is late and dropped.
// Connection thread only; raise runs there, with no lock held.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace voicelib {

class Receiver;

class TalkTracker {
public:
    using Clock = std::chrono::steady_clock;
    // Mumble clients send at least every 60 ms while talking; a quarter of a
    // second without a packet is the end of a transmission that lost its
    // terminator.
    static constexpr std::chrono::milliseconds kGap{250};
    // How long the end of a stopped transmission is remembered for telling
    // its late packets; far beyond any jitter, and short enough that a
    // session id given to a new client is not held against it.
    static constexpr std::chrono::milliseconds kLateWindow{1000};
    // How often to look for transmissions played out while some are ending.
    static constexpr std::chrono::milliseconds kPlayoutPoll{10};
    // How long the end of the connection waits for sound still playing.
    static constexpr std::chrono::milliseconds kFinalPlayout{500};

    struct Change {
        uint16_t client;
        int status;  // 1 started, 0 stopped
        bool whisper;
    };
    using Raise = std::function<void(const Change&)>;

    struct Packet {
        uint16_t client = 0;
        uint64_t sequence = 0;
        uint16_t frames = 0;  // 10 ms frames of Opus data; 0 for none
        bool terminator = false;
        bool whisper = false;
        const uint8_t* opus = nullptr;
        std::size_t size = 0;
    };

    TalkTracker(Receiver& receiver, Raise raise) : receiver_(receiver), raise_(std::move(raise)) {}

    // A voice packet at now; its sound, if any, goes to the receiver (our
    // own packets come without).
    void packet(const Packet& packet, Clock::time_point now);
    // Ends transmissions silent since kGap before now, and raises the stops
    // of those played out (with the starts waiting on them).
    void expire(Clock::time_point now);
    // Ends every talk (the connection is gone), waiting at most
    // kFinalPlayout for what still plays.
    void endAll();
    // When expire next has something to do; false while nobody talks.
    bool nextExpiry(Clock::time_point& when) const;

private:
    struct Transmission {
        int slot = -1;  // in the receiver; -1 when not played
        bool started = false;
        bool ended = false;
        bool whisper = false;
        uint64_t lastSequence = 0;  // the highest seen
        Clock::time_point lastPacket;
    };
    struct Client {
        // The front one has been announced (or is next); the others wait.
        std::deque<Transmission> transmissions;
        bool stopped = false;  // a transmission was stopped at stoppedAt
        uint64_t stoppedSequence = 0;
        Clock::time_point stoppedAt;
    };

    Transmission& startTransmission(uint16_t client, Client& state, const Packet& packet, Clock::time_point now);
    // A silence of kGap ends the client's last transmission.
    void endSilent(Client& state, Clock::time_point now);
    void end(Transmission& transmission);
    // Raises what the client's transmissions are ready for, in order.
    void settle(uint16_t client, Client& state, Clock::time_point now);

    Receiver& receiver_;
    const Raise raise_;
    std::map<uint16_t, Client> clients_;
};

}  // namespace voicelib
