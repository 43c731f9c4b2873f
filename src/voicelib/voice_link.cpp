/*
 * Turns voice packets that arrive tunnelled or over UDP into talk-tracker packets, and drains our
 * own encoded packets out over UDP or, failing that, into UDPTunnel frames. Both directions end in
 * the tracker, whose changes come back through raise as the reporter's onTalkStatusChanged
 * callback. Incoming packets all pass through take, which drops other codecs, malformed packets,
 * out-of-range sessions, our own echoed session and Opus data that does not split into whole
 * blocks.
 */
#include "voice_link.h"

#include <opus/opus.h>

#include "frame.h"
#include "voice_packet.h"

namespace voicelib {

VoiceLink::VoiceLink(const Reporter& reporter, const ServerModel& model, HandlerAudio& audio)
    : reporter_(reporter),
      model_(model),
      audio_(audio),
      tracker_(audio.receiver(), [this](const TalkTracker::Change& change) { raise(change); }),
      udp_(reporter) {}

void VoiceLink::received(const uint8_t* data, std::size_t size) {
    // The arrival of tunnelled voice is noted on the UDP side with its time; the packet then takes
    // the same path as a datagram read from UDP.
    udp_.tunnelledVoiceReceived(TalkTracker::Clock::now());
    take(data, size);
}

void VoiceLink::receiveUdp(TalkTracker::Clock::time_point now) {
    udp_.receive(now, [this](const uint8_t* data, std::size_t size) { take(data, size); });
}

void VoiceLink::take(const uint8_t* data, std::size_t size) {
    ServerVoice voice;
    const VoiceParse parsed = parseServerVoice(data, size, voice);
    if (parsed == VoiceParse::OtherCodec) {
        reporter_.log(VOICE_LOG_DEBUG, "ignored a voice packet of a codec other than Opus");
        return;
    }
    // Sessions above 0xffff are refused because the tracker keys clients by 16 bits; session
    // 0x10000 would otherwise become client 0 in the cast below.
    if (parsed == VoiceParse::Malformed || voice.session > 0xffff) {
        reporter_.log(VOICE_LOG_WARNING, "dropped a malformed voice packet of %zu bytes", size);
        return;
    }
    uint32_t own = 0;
    // Our own voice comes back only as the empty packet that turned the
    // server's sending to UDP, addressed to ourselves: the server echoes it
    // with the target cleared, so it is known by its session alone.
    if (model_.ownSession(own) && own == voice.session) return;
    TalkTracker::Packet packet;
    packet.client = static_cast<uint16_t>(voice.session);
    packet.sequence = voice.sequence;
    packet.terminator = voice.terminator;
    // Target 0 is normal talking and 31 is loopback, so only targets 1 to 30 count as a whisper.
    packet.whisper = voice.target != 0 && voice.target != kLoopbackTarget;
    // A terminator may come without sound.
    if (voice.opusSize > 0) {
        // Opus gives the packet's sample count at 48 kHz, or a negative error code; the count must
        // divide into whole blocks and stay within kMaxPacketSamples, or the frame count below
        // would be wrong.
        const int samples = opus_packet_get_nb_samples(voice.opus, static_cast<opus_int32>(voice.opusSize), 48000);
        if (samples <= 0 || samples % kBlockSamples != 0 || samples > kMaxPacketSamples) {
            reporter_.log(VOICE_LOG_WARNING, "dropped a voice packet of client %u without valid Opus frames",
                          static_cast<unsigned>(packet.client));
            return;
        }
        packet.frames = static_cast<uint16_t>(samples / kBlockSamples);
        packet.opus = voice.opus;
        packet.size = voice.opusSize;
    }
    tracker_.packet(packet, TalkTracker::Clock::now());
}

void VoiceLink::setMaxBandwidth(uint32_t bitsPerSecond) { audio_.transmitter().setMaxBandwidth(bitsPerSecond); }

// Each drained packet goes out over UDP when sendVoice accepts it, and is otherwise appended to
// pending as a UDPTunnel frame that the caller must then send. Once our own session is known,
// every packet is also fed to the tracker under that session, so our own talk status is raised
// like anyone else's; until then, sent packets are not tracked.
void VoiceLink::sendQueued(std::string& pending) {
    uint32_t own = 0;
    const bool knowOwn = model_.ownSession(own);
    // One timestamp serves the whole drain, so every packet in this batch is sent and tracked at
    // the same instant.
    const auto now = TalkTracker::Clock::now();
    audio_.transmitter().drain([&](const VoicePacketSlot& packet) {
        if (!udp_.sendVoice(packet.bytes, packet.size, now)) {
            appendFrame(pending, MessageType::UDPTunnel, packet.bytes, packet.size);
        }
        if (!knowOwn) return;
        TalkTracker::Packet sent;
        sent.client = static_cast<uint16_t>(own);
        sent.sequence = packet.sequence;
        sent.terminator = packet.terminator;
        tracker_.packet(sent, now);
    });
}

void VoiceLink::expire(TalkTracker::Clock::time_point now) {
    tracker_.expire(now);
}

void VoiceLink::endAll() {
    tracker_.endAll();
}

// Does nothing when the handler set no onTalkStatusChanged; the whisper flag reaches the callback
// as 1 or 0.
void VoiceLink::raise(const TalkTracker::Change& change) {
    const VoiceEvents& events = reporter_.events();
    if (events.onTalkStatusChanged) {
        events.onTalkStatusChanged(reporter_.handler(), change.status, change.whisper ? 1 : 0, change.client);
    }
}

}  // namespace voicelib
