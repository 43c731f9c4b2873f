#pragma once
// One handler's receive path. The connection thread hands each
// transmission's Opus packets over through a per-slot queue of pool indices
// (the one hand-off of this path); on the playback stream's thread every
// 10 ms block takes each transmission's packets through its jitter buffer
// and decoder, shows the block to onPlaybackVoiceData, applies the handler's
// volume and mixes it in. Decoders and buffers are made with the receiver;
// nothing is allocated while sound flows.
//
// Slots: one transmission each. The connection thread opens a slot held
// (queued, not played), lets it play once the talk's start is raised, marks
// it ending when the network says the transmission is over, and frees it
// once the playback thread has played it out (or lets that thread free it,
// unheard, when it could not wait). A slot's generation, counted
// up at each opening, tags its packets, so nothing of an earlier
// transmission ever plays in a later one.
//
// While no playback device is attached (listening_ false) the playback
// thread does not run here: packets are not kept and an ending slot counts
// as played out. A device that rests while no slot is in use is woken as
// a slot starts to play.

#include <opus/opus.h>

#include <atomic>

#include "audio_format.h"
#include "jitter_buffer.h"
#include "packet_pool.h"
#include "reporter.h"
#include "shared_stream.h"
#include "stream_waker.h"

namespace voicelib {

class Receiver : public PlaybackClient {
public:
    // A channel rarely carries more than a few transmissions at once; more
    // are not heard.
    static constexpr std::size_t kMaxTalkers = 16;

    explicit Receiver(const Reporter& reporter);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    bool valid() const { return valid_; }

    // ---- connection thread ----
    // A held slot for a new transmission of client, or -1 when it cannot
    // be heard (no device, or every slot in use).
    int open(uint16_t client);
    // A packet of the slot's transmission holding frames 10 ms frames
    // (checked by the caller).
    void push(int slot, uint64_t sequence, uint16_t frames, bool terminator, const uint8_t* opus,
              std::size_t size);
    // The transmission's start has been raised: its sound may play, and a
    // device that rests wakes with its first packet there to play.
    void play(int slot) {
        slots_[slot].state.store(Playing);
        waker_.wake();
    }
    // Nothing more of the transmission will come, but for stragglers.
    void end(int slot) { slots_[slot].ending.store(true); }
    // Everything of an ending transmission has been played or dropped.
    bool playedOut(int slot) const;
    void free(int slot) { slots_[slot].state.store(Free); }
    // Its stop was raised without waiting for the playback device (which
    // stalled): what the slot still holds is dropped unheard and the
    // playback thread frees it.
    void abandon(int slot) { slots_[slot].abandoned.store(true); }

    // ---- any thread ----
    // True before a playback device is attached, false once it is detached.
    void setListening(bool listening) { listening_.store(listening); }
    // The waker of the playback stream it is attached to (null: none).
    void setWaker(std::shared_ptr<StreamWaker> waker) { waker_.set(std::move(waker)); }
    void setGain(float factor) { gain_.store(factor); }
    void setEar(Ear ear) { ear_.store(ear); }
    // 10 ms frames the decoder made up for missing sound, since the start.
    uint32_t concealedFrames() const { return concealedFrames_.load(std::memory_order_relaxed); }

    // ---- playback stream thread ----
    bool mixInto(PlaybackMix& mix) override;

private:
    enum SlotState { Free, Held, Playing, PlayedOut };
    static constexpr std::size_t kPoolSize = 128;
    struct Slot {
        std::atomic<int> state{Free};
        std::atomic<uint16_t> client{0};
        std::atomic<uint32_t> generation{0};
        std::atomic<bool> ending{false};
        std::atomic<bool> abandoned{false};
        // Room for every packet of the pool, so a push never fails.
        SpscRing<uint16_t, kPoolSize> queue;
        // Playback thread only.
        uint32_t playedGeneration = 0;
        OpusDecoder* decoder = nullptr;
        OpusDecoder* bridger = nullptr;  // a copy of decoder, for bridging
        JitterBuffer jitter;
        int16_t decoded[kMaxPacketSamples] = {};
        int decodedCount = 0;
        int decodedAt = 0;
        int16_t spare[kMaxPacketSamples] = {};  // sound decoded unheard
        int heardPeak = 0;           // of the last packet decoded
        bool decodedAny = false;     // the decoder has met the stream
        uint64_t nextSequence = 0;   // the frame the decoder takes next
    };

    void takeQueued(Slot& slot, uint32_t generation);
    void forget(Slot& slot);
    bool fillBlock(Slot& slot);
    void catchUp(Slot& slot, uint64_t sequence);
    int decode(Slot& slot, const JitterEntry& entry);
    void skip(Slot& slot, uint16_t dropped);
    int conceal(Slot& slot, int frames);
    int madeUp(Slot& slot, OpusDecoder* decoder, int frames);
    int bridge(Slot& slot);

    const Reporter& reporter_;
    bool valid_ = true;
    // An Opus decoder's state is one block without pointers into itself:
    // copied whole, the copy goes on from the same point.
    const std::size_t decoderSize_ = static_cast<std::size_t>(opus_decoder_get_size(1));
    std::atomic<bool> listening_{false};
    std::atomic<float> gain_{1.0f};
    std::atomic<Ear> ear_{Ear::Both};
    std::atomic<uint32_t> concealedFrames_{0};
    WakerSlot waker_;
    Slot slots_[kMaxTalkers];
    PacketPool<kPoolSize> pool_;
    uint32_t packetGeneration_[kPoolSize] = {};  // written before a push, read after the pop
    int16_t block_[kBlockSamples] = {};
};

}  // namespace voicelib
