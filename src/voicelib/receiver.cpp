#include "receiver.h"

#include <algorithm>
#include <cstring>

namespace voicelib {

Receiver::Receiver(const Reporter& reporter) : reporter_(reporter) {
    for (Slot& slot : slots_) {
        int error = OPUS_OK;
        slot.decoder = opus_decoder_create(kSampleRate, 1, &error);
        if (error != OPUS_OK) {
            slot.decoder = nullptr;
            valid_ = false;
        }
    }
}

Receiver::~Receiver() {
    for (Slot& slot : slots_) {
        if (slot.decoder) opus_decoder_destroy(slot.decoder);
    }
}

int Receiver::open(uint16_t client) {
    if (!listening_.load() || !valid_) return -1;
    for (std::size_t i = 0; i < kMaxTalkers; ++i) {
        Slot& slot = slots_[i];
        if (slot.state.load() != Free) continue;
        slot.client.store(client);
        slot.generation.store(slot.generation.load() + 1);
        slot.ending.store(false);
        slot.abandoned.store(false);
        slot.state.store(Held);
        return static_cast<int>(i);
    }
    return -1;
}

void Receiver::push(int slotIndex, uint64_t sequence, uint16_t frames, bool terminator, const uint8_t* opus,
                    std::size_t size) {
    uint16_t index;
    if (!listening_.load() || size > sizeof(VoicePacketSlot::bytes) || !pool_.take(index)) return;
    Slot& slot = slots_[slotIndex];
    VoicePacketSlot& packet = pool_.at(index);
    packet.sequence = sequence;
    packet.frames = frames;
    packet.terminator = terminator;
    packet.size = static_cast<uint16_t>(size);
    std::memcpy(packet.bytes, opus, size);
    packetGeneration_[index] = slot.generation.load();
    slot.queue.push(index);
}

bool Receiver::playedOut(int slotIndex) const {
    const Slot& slot = slots_[slotIndex];
    return slot.state.load() == PlayedOut || (slot.ending.load() && !listening_.load());
}

bool Receiver::mixInto(PlaybackMix& mix) {
    const float gain = gain_.load();
    const Ear ear = ear_.load();
    mix.panned = mix.panned || ear != Ear::Both;
    int32_t* const out = mix.of(ear);
    bool inUse = false;
    for (Slot& slot : slots_) {
        const int state = slot.state.load();
        inUse = inUse || state == Held || state == Playing;
        if (state != Playing) continue;
        if (slot.abandoned.load()) {
            forget(slot);
            slot.state.store(Free);
            continue;
        }
        const uint32_t generation = slot.generation.load();
        if (generation != slot.playedGeneration) {
            forget(slot);
            slot.playedGeneration = generation;
        }
        // Read before taking the queue: packets queued before the end are
        // then sure to be seen.
        const bool ending = slot.ending.load();
        takeQueued(slot, generation);
        // Once the transmission is over there is nothing to wait for, so
        // nothing to conceal either.
        const bool drained = slot.jitter.size() == 0 && slot.decodedAt >= slot.decodedCount;
        if ((ending && drained) || !fillBlock(slot)) {
            if (ending) {
                forget(slot);
                slot.state.store(PlayedOut);
            }
            continue;
        }
        const VoiceEvents& events = reporter_.events();
        if (events.onPlaybackVoiceData) {
            events.onPlaybackVoiceData(reporter_.handler(), slot.client.load(), block_, kBlockSamples, 1);
        }
        for (int i = 0; i < kBlockSamples; ++i) {
            out[i] += clampSample(static_cast<int32_t>(static_cast<float>(block_[i]) * gain));
        }
    }
    return inUse;
}

// Moves the slot's queued packets into its jitter buffer; packets of an
// earlier transmission of the slot, and those the buffer refuses, go back.
void Receiver::takeQueued(Slot& slot, uint32_t generation) {
    uint16_t index;
    while (slot.queue.pop(index)) {
        const VoicePacketSlot& packet = pool_.at(index);
        if (packetGeneration_[index] != generation ||
            !slot.jitter.insert({packet.sequence, packet.frames, packet.terminator, index})) {
            pool_.give(index);
        }
    }
}

// Drops what the slot's jitter buffer still holds and readies its decoder
// for the next transmission. Packets still queued are told apart by their
// generation.
void Receiver::forget(Slot& slot) {
    slot.jitter.clear([this](uint16_t held) { pool_.give(held); });
    opus_decoder_ctl(slot.decoder, OPUS_RESET_STATE);
    slot.decodedCount = 0;
    slot.decodedAt = 0;
}

// Fills block_ with the slot's next 10 ms; false when it has nothing.
bool Receiver::fillBlock(Slot& slot) {
    int filled = 0;
    while (filled < kBlockSamples) {
        if (slot.decodedAt < slot.decodedCount) {
            const int n = std::min(kBlockSamples - filled, slot.decodedCount - slot.decodedAt);
            std::memcpy(block_ + filled, slot.decoded + slot.decodedAt, static_cast<std::size_t>(n) * 2);
            filled += n;
            slot.decodedAt += n;
            continue;
        }
        JitterEntry entry;
        const JitterBuffer::Step step = slot.jitter.next(entry, [this](uint16_t held) { pool_.give(held); });
        if (step == JitterBuffer::Step::Idle) break;
        const int n = step == JitterBuffer::Step::Play ? decode(slot, entry) : conceal(slot, 1);
        if (n <= 0) break;
        slot.decodedCount = n;
        slot.decodedAt = 0;
    }
    if (filled == 0) return false;
    std::fill(block_ + filled, block_ + kBlockSamples, 0);
    return true;
}

// Decodes the entry's packet into slot.decoded and gives the packet back;
// a packet the decoder refuses is logged and its time concealed. Returns
// the samples made.
int Receiver::decode(Slot& slot, const JitterEntry& entry) {
    const VoicePacketSlot& packet = pool_.at(entry.slot);
    const int n = opus_decode(slot.decoder, packet.bytes, packet.size, slot.decoded, kMaxPacketSamples, 0);
    pool_.give(entry.slot);
    if (n >= 0) return n;
    reporter_.log(VOICE_LOG_WARNING, "dropped a voice packet of client %u that Opus cannot decode: %s",
                  static_cast<unsigned>(slot.client.load()), opus_strerror(n));
    return conceal(slot, entry.frames);
}

// Lets the decoder make up frames of missing sound.
int Receiver::conceal(Slot& slot, int frames) {
    concealedFrames_.fetch_add(static_cast<uint32_t>(frames), std::memory_order_relaxed);
    return opus_decode(slot.decoder, nullptr, 0, slot.decoded, frames * kBlockSamples, 0);
}

}  // namespace voicelib
