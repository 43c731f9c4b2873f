#include "voice_link.h"

#include <opus/opus.h>

#include "frame.h"
#include "voice_packet.h"

namespace voicelib {

namespace {
constexpr uint8_t kLoopbackTarget = 31;
}

void VoiceLink::received(const uint8_t* data, std::size_t size) {
    ServerVoice voice;
    const VoiceParse parsed = parseServerVoice(data, size, voice);
    if (parsed == VoiceParse::OtherCodec) {
        reporter_.log(VOICE_LOG_DEBUG, "ignored a voice packet of a codec other than Opus");
        return;
    }
    if (parsed == VoiceParse::Malformed || voice.session > 0xffff) {
        reporter_.log(VOICE_LOG_WARNING, "dropped a malformed voice packet of %zu bytes", size);
        return;
    }
    const auto client = static_cast<uint16_t>(voice.session);
    // A terminator may come without sound.
    if (voice.opusSize > 0) {
        const int samples = opus_packet_get_nb_samples(voice.opus, static_cast<opus_int32>(voice.opusSize), 48000);
        if (samples <= 0 || samples % kBlockSamples != 0 || samples > kMaxPacketSamples) {
            reporter_.log(VOICE_LOG_WARNING, "dropped a voice packet of client %u without valid Opus frames",
                          static_cast<unsigned>(client));
            return;
        }
        audio_.receiver().received(client, voice.sequence, static_cast<uint16_t>(samples / kBlockSamples),
                                   voice.terminator, voice.opus, voice.opusSize);
    }
    const bool whisper = voice.target != 0 && voice.target != kLoopbackTarget;
    tracker_.packet(client, voice.terminator, whisper, TalkTracker::Clock::now(),
                    [this](const TalkTracker::Change& change) { raise(change); });
}

void VoiceLink::setMaxBandwidth(uint32_t bitsPerSecond) { audio_.transmitter().setMaxBandwidth(bitsPerSecond); }

void VoiceLink::sendQueued(std::string& pending) {
    uint32_t own = 0;
    const bool knowOwn = model_.ownSession(own);
    audio_.transmitter().drain([&](const VoicePacketSlot& packet) {
        appendFrame(pending, MessageType::UDPTunnel, packet.bytes, packet.size);
        if (!knowOwn) return;
        tracker_.packet(static_cast<uint16_t>(own), packet.terminator, false, TalkTracker::Clock::now(),
                        [this](const TalkTracker::Change& change) { raise(change); });
    });
}

void VoiceLink::expire(TalkTracker::Clock::time_point now) {
    tracker_.expire(now, [this](const TalkTracker::Change& change) { raise(change); });
}

void VoiceLink::endAll() {
    tracker_.endAll([this](const TalkTracker::Change& change) { raise(change); });
}

void VoiceLink::raise(const TalkTracker::Change& change) {
    if (change.status == 0) audio_.receiver().talkEnded(change.client);
    const VoiceEvents& events = reporter_.events();
    if (events.onTalkStatusChanged) {
        events.onTalkStatusChanged(reporter_.handler(), change.status, change.whisper ? 1 : 0, change.client);
    }
}

}  // namespace voicelib
