#pragma once
// One handler's receive path. The connection thread hands each talker's Opus
// packets over through a per-talker queue of pool indices (the one hand-off
// of this path); on the playback stream's thread every 10 ms block takes
// each talker's packets through its jitter buffer and decoder, shows the
// block to onPlaybackVoiceData, applies the handler's volume and mixes it
// in. Decoders and buffers are made with the receiver; nothing is allocated
// while sound flows.
//
// Talker slots: the connection thread claims a free slot for a new talker
// and marks it ending when the talk ends; the playback thread frees it once
// everything queued has played.

#include <opus/opus.h>

#include <atomic>

#include "audio_format.h"
#include "jitter_buffer.h"
#include "packet_pool.h"
#include "reporter.h"
#include "shared_stream.h"

namespace voicelib {

class Receiver : public PlaybackClient {
public:
    // A channel rarely has more than a few talkers at once; more are not heard.
    static constexpr std::size_t kMaxTalkers = 16;

    explicit Receiver(const Reporter& reporter);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    bool valid() const { return valid_; }

    // ---- connection thread ----
    // A packet of client holding frames 10 ms frames (checked by the caller).
    void received(uint16_t client, uint64_t sequence, uint16_t frames, bool terminator, const uint8_t* opus,
                  std::size_t size);
    void talkEnded(uint16_t client);

    // ---- any thread ----
    // Packets are kept only while a playback device is attached.
    void setListening(bool listening) { listening_.store(listening); }
    void setGain(float factor) { gain_.store(factor); }

    // ---- playback stream thread ----
    void mixInto(int32_t* mix) override;

private:
    enum SlotState { Free, Active, Ending };
    static constexpr std::size_t kPoolSize = 128;
    struct Talker {
        std::atomic<int> state{Free};
        std::atomic<uint16_t> client{0};
        // Room for every packet of the pool, so a push never fails.
        SpscRing<uint16_t, kPoolSize> queue;
        // Playback thread only.
        OpusDecoder* decoder = nullptr;
        JitterBuffer jitter;
        int16_t decoded[kMaxPacketSamples] = {};
        int decodedCount = 0;
        int decodedAt = 0;
    };

    Talker* activeTalker(uint16_t client);
    bool fillBlock(Talker& talker);
    int decode(Talker& talker, const JitterEntry& entry);
    int conceal(Talker& talker, int frames);

    const Reporter& reporter_;
    bool valid_ = true;
    std::atomic<bool> listening_{false};
    std::atomic<float> gain_{1.0f};
    Talker talkers_[kMaxTalkers];
    PacketPool<kPoolSize> pool_;
    int16_t block_[kBlockSamples] = {};
};

}  // namespace voicelib
