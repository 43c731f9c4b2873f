#include "receiver.h"

#include <algorithm>
#include <cstring>

namespace voicelib {

Receiver::Receiver(const Reporter& reporter) : reporter_(reporter) {
    for (Talker& talker : talkers_) {
        int error = OPUS_OK;
        talker.decoder = opus_decoder_create(kSampleRate, 1, &error);
        if (error != OPUS_OK) {
            talker.decoder = nullptr;
            valid_ = false;
        }
    }
}

Receiver::~Receiver() {
    for (Talker& talker : talkers_) {
        if (talker.decoder) opus_decoder_destroy(talker.decoder);
    }
}

Receiver::Talker* Receiver::activeTalker(uint16_t client) {
    for (Talker& talker : talkers_) {
        if (talker.state.load() == Active && talker.client.load() == client) return &talker;
    }
    return nullptr;
}

void Receiver::received(uint16_t client, uint64_t sequence, uint16_t frames, bool terminator, const uint8_t* opus,
                        std::size_t size) {
    if (!listening_.load() || !valid_) return;
    Talker* talker = activeTalker(client);
    // Only this thread turns a free slot into an active one.
    for (std::size_t i = 0; !talker && i < kMaxTalkers; ++i) {
        if (talkers_[i].state.load() != Free) continue;
        talker = &talkers_[i];
        talker->client.store(client);
        talker->state.store(Active);
    }
    uint16_t index;
    if (!talker || size > sizeof(VoicePacketSlot::bytes) || !pool_.take(index)) return;
    VoicePacketSlot& packet = pool_.at(index);
    packet.sequence = sequence;
    packet.frames = frames;
    packet.terminator = terminator;
    packet.size = static_cast<uint16_t>(size);
    std::memcpy(packet.bytes, opus, size);
    talker->queue.push(index);
}

void Receiver::talkEnded(uint16_t client) {
    if (Talker* talker = activeTalker(client)) talker->state.store(Ending);
}

void Receiver::mixInto(int32_t* mix) {
    const float gain = gain_.load();
    for (Talker& talker : talkers_) {
        // Read before draining: packets queued before the talk was marked
        // ending are then sure to be seen below.
        const int state = talker.state.load();
        if (state == Free) continue;
        uint16_t index;
        while (talker.queue.pop(index)) {
            const VoicePacketSlot& packet = pool_.at(index);
            if (!talker.jitter.insert({packet.sequence, packet.frames, packet.terminator, index})) pool_.give(index);
        }
        if (!fillBlock(talker)) {
            if (state == Ending && talker.jitter.size() == 0) {
                opus_decoder_ctl(talker.decoder, OPUS_RESET_STATE);
                talker.jitter.clear([this](uint16_t slot) { pool_.give(slot); });
                talker.state.store(Free);
            }
            continue;
        }
        const VoiceEvents& events = reporter_.events();
        if (events.onPlaybackVoiceData) {
            events.onPlaybackVoiceData(reporter_.handler(), talker.client.load(), block_, kBlockSamples, 1);
        }
        for (int i = 0; i < kBlockSamples; ++i) {
            mix[i] += clampSample(static_cast<int32_t>(static_cast<float>(block_[i]) * gain));
        }
    }
}

// Fills block_ with the talker's next 10 ms; false when it has nothing.
bool Receiver::fillBlock(Talker& talker) {
    int filled = 0;
    while (filled < kBlockSamples) {
        if (talker.decodedAt < talker.decodedCount) {
            const int n = std::min(kBlockSamples - filled, talker.decodedCount - talker.decodedAt);
            std::memcpy(block_ + filled, talker.decoded + talker.decodedAt, static_cast<std::size_t>(n) * 2);
            filled += n;
            talker.decodedAt += n;
            continue;
        }
        JitterEntry entry;
        const JitterBuffer::Step step = talker.jitter.next(entry, [this](uint16_t slot) { pool_.give(slot); });
        if (step == JitterBuffer::Step::Idle) break;
        const int n = step == JitterBuffer::Step::Play ? decode(talker, entry) : conceal(talker, 1);
        if (n <= 0) break;
        talker.decodedCount = n;
        talker.decodedAt = 0;
    }
    if (filled == 0) return false;
    std::fill(block_ + filled, block_ + kBlockSamples, 0);
    return true;
}

// Decodes the entry's packet into talker.decoded and gives the packet back;
// a packet the decoder refuses is logged and its time concealed. Returns
// the samples made.
int Receiver::decode(Talker& talker, const JitterEntry& entry) {
    const VoicePacketSlot& packet = pool_.at(entry.slot);
    const int n = opus_decode(talker.decoder, packet.bytes, packet.size, talker.decoded, kMaxPacketSamples, 0);
    pool_.give(entry.slot);
    if (n >= 0) return n;
    reporter_.log(VOICE_LOG_WARNING, "dropped a voice packet of client %u that Opus cannot decode: %s",
                  static_cast<unsigned>(talker.client.load()), opus_strerror(n));
    return conceal(talker, entry.frames);
}

// Lets the decoder make up frames of missing sound.
int Receiver::conceal(Talker& talker, int frames) {
    return opus_decode(talker.decoder, nullptr, 0, talker.decoded, frames * kBlockSamples, 0);
}

}  // namespace voicelib
