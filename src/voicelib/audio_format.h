#pragma once
// The one sample format inside the library: 16-bit mono PCM at 48 kHz,
// moved in blocks of 10 ms. Devices, codec, mixer and callbacks all use it,
// so nothing converts on the audio path.

#include <cstddef>
#include <cstdint>

namespace voicelib {

constexpr int kSampleRate = 48000;
constexpr int kBlockSamples = 480;  // 10 ms: one Opus frame, one device block
constexpr int kBlockMilliseconds = 10;
// The longest Opus packet Mumble clients send holds 60 ms; Opus allows 120.
constexpr int kMaxPacketSamples = 5760;
// Mumble's limit on a whole voice packet (it fits a 1024-byte datagram).
constexpr std::size_t kMaxVoicePacketSize = 1020;

// Where a sound is heard on a two-channel device. A sound in both ears is
// played at cos(pi/4) in each while any sound is in one ear alone (the same
// power as one ear at full), and at full in both while none is, as a mono
// device plays it.
enum class Ear { Both, Left, Right };
constexpr float kBothEarsGain = 0.70710678f;
constexpr int kMaxChannels = 2;

inline int16_t clampSample(int32_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}

}  // namespace voicelib
