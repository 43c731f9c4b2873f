/*
 * Writes and reads Mumble's six-byte frame header: the type then the payload length, both
 * big-endian, with the payload appended after the header.
 */
#include "frame.h"

namespace voicelib {

void appendFrame(std::string& out, MessageType type, const std::string& payload) {
    appendFrame(out, type, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

void appendFrame(std::string& out, MessageType type, const uint8_t* payload, std::size_t size) {
    const auto t = static_cast<uint16_t>(type);
    const auto n = static_cast<uint32_t>(size);
    // Example: type 9 with a 300-byte payload gives the bytes 00 09 00 00 01 2C.
    const char header[kFrameHeaderSize] = {
        static_cast<char>(t >> 8),  static_cast<char>(t),       static_cast<char>(n >> 24),
        static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n),
    };
    out.append(header, kFrameHeaderSize);
    out.append(reinterpret_cast<const char*>(payload), size);
}

bool readFrameHeader(const uint8_t* p, uint16_t& type, uint32_t& length) {
    type = static_cast<uint16_t>(p[0] << 8 | p[1]);
    length = static_cast<uint32_t>(p[2]) << 24 | static_cast<uint32_t>(p[3]) << 16 |
             static_cast<uint32_t>(p[4]) << 8 | p[5];
    // type and length are always filled in; only the length bound decides the result.
    return length <= kMaxPayloadSize;
}

}  // namespace voicelib
