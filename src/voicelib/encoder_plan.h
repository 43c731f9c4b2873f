#pragma once
// How we encode our voice under the bandwidth the server allows a client.

#include <cstdint>

namespace voicelib {

struct EncoderPlan {
    int framesPerPacket;  // 10 ms frames in one packet: 1, 2, 4 or 6
    int bitrate;          // Opus bits per second, constant
};

// maxBandwidth is the server's limit in bits per second, 0 when it gave
// none. Short packets keep the delay low; longer ones spend less on packet
// overhead when the limit is tight.
EncoderPlan planEncoder(uint32_t maxBandwidth);

}  // namespace voicelib
