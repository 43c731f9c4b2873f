#pragma once
// A fixed set of voice packets shared by two threads: one takes free packets
// and hands their indices on through a queue, the other gives them back
// once used. Nothing is allocated after construction.

#include <cstdint>

#include "audio_format.h"
#include "spsc_ring.h"

namespace voicelib {

struct VoicePacketSlot {
    uint64_t sequence = 0;
    uint16_t frames = 0;  // 10 ms frames of sound
    bool terminator = false;
    uint16_t size = 0;
    uint8_t bytes[kMaxVoicePacketSize];  // a whole packet to send, or the Opus data received
};

template <std::size_t Count>
class PacketPool {
public:
    PacketPool() {
        for (std::size_t i = 0; i < Count; ++i) free_.push(static_cast<uint16_t>(i));
    }
    PacketPool(const PacketPool&) = delete;
    PacketPool& operator=(const PacketPool&) = delete;

    // Taking thread: a free packet, false when all are in use.
    bool take(uint16_t& index) { return free_.pop(index); }
    // Giving thread: a packet back.
    void give(uint16_t index) { free_.push(index); }
    VoicePacketSlot& at(uint16_t index) { return packets_[index]; }

private:
    VoicePacketSlot packets_[Count];
    // Room for every packet, so give never fails.
    SpscRing<uint16_t, Count> free_;
};

}  // namespace voicelib
