#include "udp_voice.h"

#include <algorithm>

#include "frame.h"
#include "mumble_control.pb.h"

namespace voicelib {

namespace pb = zelm::mumble;

namespace {

// The stock server asks for a new nonce when nothing of ours decrypted for
// 5 s; we do the same for its packets, at most once in as long.
constexpr std::chrono::milliseconds kResyncAfter{5000};
// How often voice still arriving through the tunnel asks again for UDP.
constexpr std::chrono::milliseconds kTurnAgainAfter{1000};

uint64_t microseconds(UdpVoice::Clock::time_point t) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
}

// Running mean and variance of round trips (Welford).
void addRoundTrip(float& average, float& variance, uint32_t& count, double milliseconds) {
    ++count;
    const double delta = milliseconds - average;
    average = static_cast<float>(average + delta / count);
    const double spread = count > 1 ? (variance * (count - 2) + delta * (milliseconds - average)) / (count - 1) : 0;
    variance = static_cast<float>(spread);
}

const char* pathName(bool udp) { return udp ? "UDP" : "TCP"; }

}  // namespace

void UdpVoice::open(int tcpFd, bool useUdp) {
    if (!useUdp) {
        reporter_.log(VOICE_LOG_INFO, "voice path: TCP (voice-transport is tcp)");
        return;
    }
    if (!link_.open(tcpFd)) {
        reporter_.log(VOICE_LOG_WARNING, "voice path: TCP (no UDP socket could be opened)");
        return;
    }
    reporter_.log(VOICE_LOG_INFO, "voice path: TCP until the server answers over UDP");
}

void UdpVoice::cryptSetup(const uint8_t* payload, std::size_t size) {
    pb::CryptSetup message;
    if (size > INT32_MAX || !message.ParsePartialFromArray(payload, static_cast<int>(size))) {
        reporter_.log(VOICE_LOG_WARNING, "ignored a malformed CryptSetup message");
        return;
    }
    if (message.has_key() && message.has_client_nonce() && message.has_server_nonce()) {
        if (!crypt_.setKey(message.key(), message.client_nonce(), message.server_nonce())) {
            reporter_.log(VOICE_LOG_WARNING, "the server's voice key is unusable: voice stays on TCP");
        }
    } else if (message.has_server_nonce()) {
        if (!crypt_.setServerNonce(message.server_nonce())) {
            reporter_.log(VOICE_LOG_WARNING, "ignored a server nonce of %zu bytes", message.server_nonce().size());
        }
    } else if (crypt_.valid()) {
        // The server lost count of our packets: it asks for our nonce.
        answerResync_ = true;
    }
}

void UdpVoice::tcpPingAnswered(double milliseconds, const CryptCounters& serverCount) {
    addRoundTrip(stats_.tcpPingAverage, stats_.tcpPingVariance, stats_.tcpPings, milliseconds);
    serverCount_ = serverCount;
}

void UdpVoice::tunnelledVoiceReceived(Clock::time_point now) {
    ++stats_.tcpPackets;
    choice_.voiceFlowed(now);
    // Back on UDP, yet the server still sends through the tunnel: the
    // datagram that turns it was lost. Send another, once a second at most.
    if (onUdp() && now - lastTurnToUdp_ >= kTurnAgainAfter) {
        reporter_.log(VOICE_LOG_INFO, "voice still arrives through the tunnel: asked the server again for UDP");
        turnServerToUdp(now);
    }
}

bool UdpVoice::sendVoice(const uint8_t* packet, std::size_t size, Clock::time_point now) {
    choice_.voiceFlowed(now);
    uint8_t encrypted[kMaxDatagram];
    if (!onUdp() || size + kCryptHeader > sizeof encrypted || !crypt_.encrypt(packet, size, encrypted)) {
        ++tcpSent_;
        return false;
    }
    // A datagram the system would not take is lost like one the network
    // drops; sending it through the tunnel too could play it twice.
    link_.send(encrypted, size + kCryptHeader);
    ++udpSent_;
    return true;
}

std::size_t UdpVoice::decrypt(const uint8_t* packet, std::size_t size, Clock::time_point now) {
    if (!crypt_.valid() || size <= kCryptHeader) return 0;
    if (crypt_.decrypt(packet, size, plain_, now)) return size - kCryptHeader;
    if (now - crypt_.lastGood() > kResyncAfter && now - lastResyncRequest_ > kResyncAfter) {
        lastResyncRequest_ = now;
        wantResync_ = true;
    }
    return 0;
}

void UdpVoice::answered(const uint8_t* plain, std::size_t size, Clock::time_point now) {
    uint64_t sent = 0;
    if (!readPing(plain, size, sent)) return;
    const uint64_t at = microseconds(now);
    if (sent > at) return;
    choice_.answered(now);
    addRoundTrip(stats_.udpPingAverage, stats_.udpPingVariance, stats_.udpPings, (at - sent) / 1000.0);
}

void UdpVoice::service(Clock::time_point now, std::string& pending) {
    if (answerResync_) {
        pb::CryptSetup answer;
        answer.set_client_nonce(crypt_.clientNonce());
        appendFrame(pending, MessageType::CryptSetup, answer.SerializeAsString());
        answerResync_ = false;
    }
    if (wantResync_) {
        appendFrame(pending, MessageType::CryptSetup, pb::CryptSetup().SerializeAsString());
        reporter_.log(VOICE_LOG_INFO, "asked the server for a new voice nonce");
        wantResync_ = false;
    }
    if (!active()) return;
    if (now >= choice_.nextPing()) {
        uint8_t ping[16];
        uint8_t encrypted[16 + kCryptHeader];
        const std::size_t size = writePing(microseconds(now), ping);
        if (crypt_.encrypt(ping, size, encrypted)) link_.send(encrypted, size + kCryptHeader);
        choice_.pinged(now);
    }
    const TransportChoice::Reason reason = choice_.update(now);
    if (reason != TransportChoice::Reason::None) switched(reason, now);
    if (now >= choice_.nextPin()) pinServerToTunnel(now, pending);
}

void UdpVoice::switched(TransportChoice::Reason reason, Clock::time_point now) {
    ++switches_;
    const bool udp = choice_.path() == TransportChoice::Path::Udp;
    reporter_.log(VOICE_LOG_INFO, "voice path: %s (%s)", pathName(udp), reasonText(reason));
    if (udp) turnServerToUdp(now);
}

// Anything tunnelled turns the server's sending to TCP; a ping is the one
// message that carries no voice. Until then the server, which learnt our
// address from the pings that reached it, sends over UDP whether or not
// anything arrives.
void UdpVoice::pinServerToTunnel(Clock::time_point now, std::string& pending) {
    uint8_t packet[kMaxVoiceHeaderSize];
    const std::size_t size = writePing(0, packet);
    appendFrame(pending, MessageType::UDPTunnel, packet, size);
    if (choice_.pinned(now)) {
        reporter_.log(VOICE_LOG_INFO, "no answer over UDP: asked the server to send through the tunnel");
    }
}

// The server sends to us over the path our voice last took: an empty end of
// a transmission, addressed back to ourselves alone, turns it to UDP before
// we next talk.
void UdpVoice::turnServerToUdp(Clock::time_point now) {
    lastTurnToUdp_ = now;
    uint8_t packet[kMaxVoiceHeaderSize];
    const std::size_t size = writeClientVoice(0, true, nullptr, 0, packet, sizeof packet);
    packet[0] |= kLoopbackTarget;
    uint8_t encrypted[kMaxVoiceHeaderSize + kCryptHeader];
    if (crypt_.encrypt(packet, size, encrypted)) link_.send(encrypted, size + kCryptHeader);
}

UdpVoice::Clock::time_point UdpVoice::nextWake() const {
    if (answerResync_ || wantResync_) return Clock::now();
    if (!active()) return Clock::time_point::max();
    return std::min({choice_.nextPing(), choice_.nextCheck(), choice_.nextPin()});
}

PingStatistics UdpVoice::statistics() const {
    PingStatistics out = stats_;
    out.received = crypt_.counters();
    return out;
}

void UdpVoice::logTotals(uint32_t concealedFrames) const {
    const CryptCounters& in = crypt_.counters();
    reporter_.log(VOICE_LOG_INFO,
                  "voice path at the end: %s; over UDP received good %u late %u lost %u resync %u, the server's "
                  "count of ours good %u late %u lost %u; voice packets sent %u UDP %u TCP, received %u UDP %u "
                  "TCP; path changes %u; UDP ping %.1f ms; frames concealed %u",
                  pathName(onUdp()), in.good, in.late, in.lost, in.resync, serverCount_.good, serverCount_.late,
                  serverCount_.lost, udpSent_, tcpSent_, stats_.udpPackets, stats_.tcpPackets, switches_,
                  static_cast<double>(stats_.udpPingAverage), concealedFrames);
}

}  // namespace voicelib
