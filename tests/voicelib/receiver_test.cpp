// The receive path of one talker, fed real Opus packets as the network
// hands them over. Loud clicks with digital silence between: when the
// buffer runs dry right after one (a stream woken by a transmission's
// first packet asks for several blocks at once; a talker's machine
// stalls), what the decoder makes up must never swell past the click or
// stop in full swing: that is the thump a headset turns into pain.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <vector>

#include "encoder_plan.h"
#include "receiver.h"
#include "reporter.h"
#include "sound_check.h"

namespace voicelib {
namespace {

// Our transmitter's packets, one 10 ms frame each.
std::vector<std::vector<uint8_t>> Encode(const std::vector<int16_t>& samples) {
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(planEncoder(0).bitrate));
    std::vector<std::vector<uint8_t>> packets;
    uint8_t bytes[1500];
    for (size_t at = 0; at + kBlockSamples <= samples.size(); at += kBlockSamples) {
        const int size = opus_encode(encoder, samples.data() + at, kBlockSamples, bytes, sizeof bytes);
        packets.emplace_back(bytes, bytes + std::max(size, 0));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

struct Arrival {
    const char* name;
    int first;  // packets there as the stream starts
    int dry;    // blocks played before the rest comes, one a block
};

class ReceiverThumpTest : public ::testing::TestWithParam<Arrival> {};

TEST_P(ReceiverThumpTest, ABufferRunDryAfterAClickDoesNotThump) {
    // Clicks every 90 ms: each case runs dry right after one.
    const auto packets = Encode(soundcheck::clickTrain(1, kSampleRate * 9 / 100, 26000));
    VoiceEvents events{};
    Reporter reporter(1, events);
    Receiver receiver(reporter);
    receiver.setListening(true);
    const int slot = receiver.open(7);
    receiver.play(slot);
    std::vector<int16_t> played;
    auto playBlock = [&] {
        PlaybackMix mix{};
        receiver.mixInto(mix);
        for (int32_t sample : mix.both) played.push_back(static_cast<int16_t>(std::clamp(sample, -32768, 32767)));
    };
    size_t sent = 0;
    auto send = [&] {
        receiver.push(slot, sent, 1, false, packets[sent].data(), packets[sent].size());
        ++sent;
    };
    while (sent < size_t(GetParam().first)) send();
    for (int block = 0; block < GetParam().dry; ++block) playBlock();
    while (sent < packets.size()) {
        send();
        playBlock();
    }
    const auto thumps = soundcheck::thumpWindows(played);
    EXPECT_TRUE(thumps.empty()) << thumps.size() << " thumping windows, the first at "
                                << (thumps.empty() ? 0 : thumps[0] * 20) << " ms";
    int peak = 0;
    for (int16_t sample : played) peak = std::max(peak, std::abs(int(sample)));
    EXPECT_LE(peak, 26500) << "nothing louder than the loudest click";
}

INSTANTIATE_TEST_SUITE_P(Arrivals, ReceiverThumpTest,
                         ::testing::Values(Arrival{"WokenByTheFirstPacket", 1, 4}, Arrival{"AStallAfterAClick", 10, 12},
                                           Arrival{"ADelayedPacket", 10, 11}),
                         [](const ::testing::TestParamInfo<Arrival>& info) { return info.param.name; });

}  // namespace
}  // namespace voicelib
