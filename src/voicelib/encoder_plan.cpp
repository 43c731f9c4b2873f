#include "encoder_plan.h"

namespace voicelib {

namespace {

// What mumble-server counts per packet beyond the Opus data (measured with
// its default 72 000 bit/s limit: about 38 bytes), plus our own packet
// header (type, sequence, length).
constexpr int kOverheadBytes = 38 + 8;
// Room left for the server's averaging over its last packets.
constexpr double kMargin = 0.95;
// Opus speech is clear from 24 kbit/s at 48 kHz; above 40 kbit/s it gains
// nothing a radio voice keeps.
constexpr int kGoodBitrate = 24000;
constexpr int kMaxBitrate = 40000;
constexpr int kMinBitrate = 6000;
constexpr int kPacketFrames[] = {1, 2, 4, 6};

}  // namespace

EncoderPlan planEncoder(uint32_t maxBandwidth) {
    if (maxBandwidth == 0) return {kPacketFrames[0], kMaxBitrate};
    EncoderPlan plan{0, 0};
    for (const int frames : kPacketFrames) {
        const int packetsPerSecond = 100 / frames;
        const double room = maxBandwidth * kMargin - static_cast<double>(kOverheadBytes * 8 * packetsPerSecond);
        plan.framesPerPacket = frames;
        plan.bitrate = room > kMaxBitrate ? kMaxBitrate : room < kMinBitrate ? kMinBitrate : static_cast<int>(room);
        if (room >= kGoodBitrate) break;
    }
    return plan;
}

}  // namespace voicelib
