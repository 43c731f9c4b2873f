#pragma once
// Mumble's voice packets (the 1.3 format, carried in UDPTunnel messages):
// a header byte (codec type in the top 3 bits, target in the low 5), the
// sender's session (server to client only), the sequence number of the first
// 10 ms frame, then for Opus a length whose bit 0x2000 marks the last packet
// of a transmission, and the Opus data. Integers use Mumble's variable-length
// encoding. Pure functions: no allocation, safe on the audio path.

#include <cstddef>
#include <cstdint>

namespace voicelib {

constexpr uint8_t kPingPacketType = 1;
constexpr uint8_t kOpusPacketType = 4;
// Target 31 asks the server to send the packet back to its sender only.
constexpr uint8_t kLoopbackTarget = 31;
constexpr uint16_t kTerminatorBit = 0x2000;
constexpr std::size_t kMaxOpusSize = 0x1fff;
// Header byte, sequence and length of our own packets at their longest.
constexpr std::size_t kMaxVoiceHeaderSize = 1 + 9 + 2;

struct ServerVoice {
    uint8_t target = 0;  // 0 normal talking; 1..30 a whisper or shout; 31 loopback
    uint64_t session = 0;
    uint64_t sequence = 0;
    bool terminator = false;
    const uint8_t* opus = nullptr;  // points into the parsed buffer
    std::size_t opusSize = 0;
};

enum class VoiceParse { Opus, OtherCodec, Malformed };

// Mumble's variable-length integer at p (at most end - p bytes): the number
// of bytes read, or 0 when truncated or negative.
std::size_t readVarint(const uint8_t* p, const uint8_t* end, uint64_t& value);
// Writes value at out (room for 9 bytes); returns the bytes written.
std::size_t writeVarint(uint64_t value, uint8_t* out);

// A voice packet from the server. Positional data after the Opus data is
// allowed and ignored.
VoiceParse parseServerVoice(const uint8_t* data, std::size_t size, ServerVoice& voice);

// Our own Opus packet (target 0) into out; returns its size, or 0 when the
// Opus data is too long or out too small.
std::size_t writeClientVoice(uint64_t sequence, bool terminator, const uint8_t* opus, std::size_t opusSize,
                             uint8_t* out, std::size_t capacity);

// A ping on the voice channel: the header byte and a timestamp, which the
// server sends back unchanged. Returns its size (out: room for 10 bytes).
std::size_t writePing(uint64_t timestamp, uint8_t* out);
// The timestamp of a ping; false when data is none.
bool readPing(const uint8_t* data, std::size_t size, uint64_t& timestamp);

}  // namespace voicelib
