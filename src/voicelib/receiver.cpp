#include "receiver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace voicelib {
namespace {

int peakOf(const int16_t* samples, int count) {
    int peak = 0;
    for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

}  // namespace

Receiver::Receiver(const Reporter& reporter) : reporter_(reporter) {
    for (Slot& slot : slots_) {
        int error = OPUS_OK;
        slot.decoder = opus_decoder_create(kSampleRate, 1, &error);
        slot.bridger = opus_decoder_create(kSampleRate, 1, &error);
        if (!slot.decoder || !slot.bridger) valid_ = false;
    }
}

Receiver::~Receiver() {
    for (Slot& slot : slots_) {
        if (slot.decoder) opus_decoder_destroy(slot.decoder);
        if (slot.bridger) opus_decoder_destroy(slot.bridger);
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
    slot.heardPeak = 0;
    slot.decodedAny = false;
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
        const JitterBuffer::Step step = slot.jitter.next(entry, [&](uint16_t dropped) { skip(slot, dropped); });
        if (step == JitterBuffer::Step::Idle) break;
        const int n = step == JitterBuffer::Step::Play      ? decode(slot, entry)
                      : step == JitterBuffer::Step::Bridge ? bridge(slot)
                                                            : conceal(slot, 1);
        if (n <= 0) break;
        slot.decodedCount = n;
        slot.decodedAt = 0;
    }
    if (filled == 0) return false;
    std::fill(block_ + filled, block_ + kBlockSamples, 0);
    return true;
}

// The talker's decoder sees the talker's stream and nothing else: every
// packet in order, and for a frame known to be lost, the decoder's own
// concealment. It predicts each frame from the ones before, so a frame it
// never saw, or one made up where the talker's encoder went on, makes the
// next ones swing to full scale: a thump.
void Receiver::catchUp(Slot& slot, uint64_t sequence) {
    if (!slot.decodedAny || sequence <= slot.nextSequence) return;
    // Beyond a few frames the decoder's own concealment has faded out.
    const uint64_t lost = std::min<uint64_t>(sequence - slot.nextSequence, JitterBuffer::kMaxDepthFrames);
    for (uint64_t i = 0; i < lost; ++i) (void)!opus_decode(slot.decoder, nullptr, 0, slot.spare, kBlockSamples, 0);
    slot.nextSequence = sequence;
}

// Decodes the entry's packet into slot.decoded and gives the packet back;
// a packet the decoder refuses is logged and its time concealed. Returns
// the samples made.
int Receiver::decode(Slot& slot, const JitterEntry& entry) {
    catchUp(slot, entry.sequence);
    const VoicePacketSlot& packet = pool_.at(entry.slot);
    const int n = opus_decode(slot.decoder, packet.bytes, packet.size, slot.decoded, kMaxPacketSamples, 0);
    pool_.give(entry.slot);
    slot.decodedAny = true;
    slot.nextSequence = entry.sequence + entry.frames;
    if (n >= 0) {
        slot.heardPeak = peakOf(slot.decoded, n);
        return n;
    }
    reporter_.log(VOICE_LOG_WARNING, "dropped a voice packet of client %u that Opus cannot decode: %s",
                  static_cast<unsigned>(slot.client.load()), opus_strerror(n));
    return madeUp(slot, slot.decoder, entry.frames);
}

// A packet the jitter buffer drops (a burst, or delay it trims) goes
// through the decoder all the same, unheard.
void Receiver::skip(Slot& slot, uint16_t dropped) {
    const VoicePacketSlot& packet = pool_.at(dropped);
    catchUp(slot, packet.sequence);
    (void)!opus_decode(slot.decoder, packet.bytes, packet.size, slot.spare, kMaxPacketSamples, 0);
    slot.decodedAny = true;
    slot.nextSequence = packet.sequence + packet.frames;
    pool_.give(dropped);
}

// A frame known to be lost: the decoder makes it up.
int Receiver::conceal(Slot& slot, int frames) {
    slot.nextSequence += static_cast<uint64_t>(frames);
    return madeUp(slot, slot.decoder, frames);
}

// Frames made up by `decoder` into slot.decoded. What it makes up goes on
// from the last sound heard and can swell past it (after a click it rings
// louder than the click did): it is held to that sound's peak.
int Receiver::madeUp(Slot& slot, OpusDecoder* decoder, int frames) {
    concealedFrames_.fetch_add(static_cast<uint32_t>(frames), std::memory_order_relaxed);
    const int n = opus_decode(decoder, nullptr, 0, slot.decoded, frames * kBlockSamples, 0);
    const int peak = n > 0 ? peakOf(slot.decoded, n) : 0;
    if (peak > slot.heardPeak) {
        const float scale = static_cast<float>(slot.heardPeak) / static_cast<float>(peak);
        for (int i = 0; i < n; ++i) slot.decoded[i] = static_cast<int16_t>(static_cast<float>(slot.decoded[i]) * scale);
    }
    return n;
}

// A block made up while the buffer is dry, by a copy of the decoder: the
// packet waited for may yet come, and then the decoder must take it up
// where the talker's stream stands. Nothing may follow these blocks (the
// stream rests after the last), so the ones bridged in a row fade out
// together: a sound cut off in full swing thumps.
int Receiver::bridge(Slot& slot) {
    const int inRow = slot.jitter.bridged();
    if (inRow == 1) std::memcpy(slot.bridger, slot.decoder, decoderSize_);
    const int n = madeUp(slot, slot.bridger, 1);
    const float blocks = static_cast<float>(JitterBuffer::kMaxConcealed);
    for (int i = 0; i < n; ++i) {
        const float along = static_cast<float>(inRow - 1) + static_cast<float>(i) / static_cast<float>(n);
        slot.decoded[i] = static_cast<int16_t>(static_cast<float>(slot.decoded[i]) * (1.0f - along / blocks));
    }
    return n;
}

}  // namespace voicelib
