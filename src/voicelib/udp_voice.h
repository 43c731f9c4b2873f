#pragma once
// The UDP voice channel of one connection: the encryption the server sets up
// (CryptSetup), the socket, UDP pings and the choice between UDP and the TCP
// tunnel (TransportChoice), with the counters that the TCP Ping message
// carries and the log reports. Connection thread only.
//
// Control messages it has for the server (answers to CryptSetup, resync
// requests, the tunnelled ping that moves the server's sending to TCP) are
// framed onto the caller's pending output by service().

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypt_state.h"
#include "reporter.h"
#include "transport_choice.h"
#include "udp_link.h"
#include "voice_packet.h"

namespace voicelib {

struct PingStatistics {
    CryptCounters received;  // our decryption of the server's packets
    uint32_t udpPackets = 0;  // voice packets received over UDP
    uint32_t tcpPackets = 0;  // and through the tunnel
    float udpPingAverage = 0, udpPingVariance = 0;  // milliseconds
    uint32_t udpPings = 0;
    float tcpPingAverage = 0, tcpPingVariance = 0;
    uint32_t tcpPings = 0;
};

class UdpVoice {
public:
    using Clock = std::chrono::steady_clock;

    explicit UdpVoice(const Reporter& reporter) : reporter_(reporter), choice_(Clock::now()) {}

    // Opens the socket beside the TCP connection; with useUdp false (or no
    // socket) voice stays in the tunnel. Logs the path chosen.
    void open(int tcpFd, bool useUdp);
    int fd() const { return link_.fd(); }
    bool onUdp() const { return active() && choice_.path() == TransportChoice::Path::Udp; }

    // A CryptSetup message from the server.
    void cryptSetup(const uint8_t* payload, std::size_t size);
    // The server's answer to our TCP ping: its round trip, and the
    // server's count of our UDP packets.
    void tcpPingAnswered(double milliseconds, const CryptCounters& serverCount);
    // A voice packet arrived through the tunnel (on UDP, a sign that the
    // server missed our turn back to UDP: it is sent again).
    void tunnelledVoiceReceived(Clock::time_point now);

    // Sends one of our voice packets over UDP; false when it must go
    // through the tunnel instead (the caller sends it there, never both).
    bool sendVoice(const uint8_t* packet, std::size_t size, Clock::time_point now);
    // Pings, the path's rules, resync requests; control messages onto pending.
    void service(Clock::time_point now, std::string& pending);
    // Reads every waiting datagram; hands each voice packet's plain text to
    // voice(const uint8_t*, std::size_t).
    template <class Voice>
    void receive(Clock::time_point now, Voice&& voice);
    // When service must run again.
    Clock::time_point nextWake() const;

    // What our TCP ping tells the server.
    PingStatistics statistics() const;
    // The counters, for the log line at the connection's end, with the
    // frames the receive path concealed so far.
    void logTotals(uint32_t concealedFrames) const;

private:
    bool active() const { return link_.fd() >= 0 && crypt_.valid(); }
    // Returns the decrypted size (0: not ours, or refused).
    std::size_t decrypt(const uint8_t* packet, std::size_t size, Clock::time_point now);
    void answered(const uint8_t* plain, std::size_t size, Clock::time_point now);
    void switched(TransportChoice::Reason reason, Clock::time_point now);
    void pinServerToTunnel(Clock::time_point now, std::string& pending);
    void turnServerToUdp(Clock::time_point now);

    static constexpr std::size_t kMaxDatagram = 1024;

    const Reporter& reporter_;
    UdpLink link_;
    CryptState crypt_;
    TransportChoice choice_;
    PingStatistics stats_;
    CryptCounters serverCount_;
    bool wantResync_ = false;
    bool answerResync_ = false;
    Clock::time_point lastResyncRequest_{};
    Clock::time_point lastTurnToUdp_{};
    uint32_t udpSent_ = 0, tcpSent_ = 0, switches_ = 0;
    uint8_t datagram_[kMaxDatagram] = {};
    uint8_t plain_[kMaxDatagram] = {};
};

template <class Voice>
void UdpVoice::receive(Clock::time_point now, Voice&& voice) {
    std::size_t got;
    while ((got = link_.receive(datagram_, sizeof datagram_)) > 0) {
        const std::size_t size = decrypt(datagram_, got, now);
        if (size == 0) continue;
        const uint8_t type = plain_[0] >> 5;
        if (type == kPingPacketType) {
            answered(plain_, size, now);
        } else {
            choice_.voiceFlowed(now);
            ++stats_.udpPackets;
            voice(plain_, size);
        }
    }
}

}  // namespace voicelib
