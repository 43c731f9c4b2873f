#pragma once
// Mumble's TCP framing: a 2-byte big-endian message type and a 4-byte
// big-endian payload length before every message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "voice_lib.h"

namespace voicelib {

enum class MessageType : uint16_t {
    Version = 0,
    UDPTunnel = 1,
    Authenticate = 2,
    Ping = 3,
    Reject = 4,
    ServerSync = 5,
    ChannelRemove = 6,
    ChannelState = 7,
    UserRemove = 8,
    UserState = 9,
    PermissionDenied = 12,
    CryptSetup = 15,
    CodecVersion = 21,
};

constexpr std::size_t kFrameHeaderSize = 6;
// Mumble itself refuses messages of 8 MiB or more, so no server sends them.
// Legitimate messages reach hundreds of KiB (channel descriptions and avatars
// with embedded images), hence no tighter cap.
constexpr uint32_t kMaxPayloadSize = 0x7fffff;

// Appends one framed message to out.
void appendFrame(std::string& out, MessageType type, const std::string& payload);
void appendFrame(std::string& out, MessageType type, const uint8_t* payload, std::size_t size);

// Cuts the byte stream from the server into messages. Holds at most one
// partial message (bounded by kMaxPayloadSize) between calls.
class FrameReader {
public:
    // Passes every complete message in data to onMessage(type, payload,
    // size), which returns 0 to go on or a code that stops reading. Returns
    // that code, VOICE_ERR_PROTOCOL for an oversized message, or 0.
    template <class OnMessage>
    unsigned feed(const uint8_t* data, std::size_t size, OnMessage&& onMessage);

private:
    std::vector<uint8_t> buffer_;
};

// Reads the header at p: false when its length exceeds kMaxPayloadSize.
bool readFrameHeader(const uint8_t* p, uint16_t& type, uint32_t& length);

template <class OnMessage>
unsigned FrameReader::feed(const uint8_t* data, std::size_t size, OnMessage&& onMessage) {
    buffer_.insert(buffer_.end(), data, data + size);
    std::size_t pos = 0;
    unsigned result = 0;
    while (buffer_.size() - pos >= kFrameHeaderSize) {
        uint16_t type;
        uint32_t length;
        if (!readFrameHeader(buffer_.data() + pos, type, length)) {
            result = VOICE_ERR_PROTOCOL;
            break;
        }
        if (buffer_.size() - pos - kFrameHeaderSize < length) break;
        result = onMessage(type, buffer_.data() + pos + kFrameHeaderSize, length);
        pos += kFrameHeaderSize + length;
        if (result != 0) break;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
    return result;
}

}  // namespace voicelib
