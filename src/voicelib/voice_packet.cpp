/*
 * Encodes and decodes Mumble's variable-length integers, parses voice packets from the server, and
 * builds our own voice and ping packets, always into or out of buffers the caller supplies. One
 * table of forms drives both directions: readVarint chooses a form by the prefix bits of the first
 * byte, and writeVarint chooses the first form whose limit is above the value. parseServerVoice
 * leaves voice.opus pointing into the input, so it stays valid only as long as data does.
 */
#include "voice_packet.h"

#include <cstring>

namespace voicelib {

namespace {

// Prefix bits give the length: 0 (7 value bits), 10 (14), 110 (21),
// 1110 (28), 111100 (32 in the bytes after it), 111101 (64 after it).
// 111110 and 111111 are the negative forms, which no field we use may hold.
struct VarintForm {
    uint8_t prefixMask;
    uint8_t prefix;
    std::size_t length;  // bytes, first included
    uint64_t limit;      // values below it fit
};
// The forms are ordered by length. The 9-byte form's limit of 0 makes it the catch-all for
// writeVarint, used for any value of 2^32 or more.
constexpr VarintForm kVarintForms[] = {
    {0x80, 0x00, 1, 0x80},     {0xc0, 0x80, 2, 0x4000},     {0xe0, 0xc0, 3, 0x200000},
    {0xf0, 0xe0, 4, 0x10000000}, {0xfc, 0xf0, 5, 0x100000000}, {0xfc, 0xf4, 9, 0},
};

}  // namespace

std::size_t readVarint(const uint8_t* p, const uint8_t* end, uint64_t& value) {
    if (p >= end) return 0;
    for (const VarintForm& form : kVarintForms) {
        if ((p[0] & form.prefixMask) != form.prefix) continue;
        // A prefix whose form runs past end counts as truncated.
        if (static_cast<std::size_t>(end - p) < form.length) return 0;
        // The 1- to 4-byte forms keep value bits in the first byte.
        uint64_t result = form.length <= 4 ? p[0] & static_cast<uint8_t>(~form.prefixMask) : 0;
        for (std::size_t i = 1; i < form.length; ++i) result = result << 8 | p[i];
        value = result;
        return form.length;
    }
    // The negative prefixes 111110 and 111111 match no form and are reported like truncation.
    return 0;
}

std::size_t writeVarint(uint64_t value, uint8_t* out) {
    const VarintForm* form = &kVarintForms[0];
    while (form->limit != 0 && value >= form->limit) ++form;
    const std::size_t valueBytes = form->length <= 4 ? form->length : form->length - 1;
    for (std::size_t i = 0; i < valueBytes; ++i) {
        out[form->length - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // Because value is below the form's limit, its bits in the first byte never overlap the prefix
    // bits.
    if (form->length <= 4) {
        out[0] = static_cast<uint8_t>(out[0] | form->prefix);
    } else {
        out[0] = form->prefix;
    }
    return form->length;
}

VoiceParse parseServerVoice(const uint8_t* data, std::size_t size, ServerVoice& voice) {
    if (size == 0) return VoiceParse::Malformed;
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    // target is set before the codec check, so it is filled in even for OtherCodec.
    const uint8_t type = *p >> 5;
    voice.target = *p & 0x1f;
    ++p;
    if (type != kOpusPacketType) return VoiceParse::OtherCodec;
    uint64_t length = 0;
    std::size_t n = readVarint(p, end, voice.session);
    if (n == 0) return VoiceParse::Malformed;
    p += n;
    if ((n = readVarint(p, end, voice.sequence)) == 0) return VoiceParse::Malformed;
    p += n;
    if ((n = readVarint(p, end, length)) == 0) return VoiceParse::Malformed;
    p += n;
    voice.terminator = (length & kTerminatorBit) != 0;
    voice.opusSize = static_cast<std::size_t>(length & kMaxOpusSize);
    // Bits above the 13-bit length are not defined for Opus.
    if (length > (kTerminatorBit | kMaxOpusSize)) return VoiceParse::Malformed;
    // The Opus data must fit in what remains; any bytes after it are left unread.
    if (static_cast<std::size_t>(end - p) < voice.opusSize) return VoiceParse::Malformed;
    voice.opus = p;
    return VoiceParse::Opus;
}

std::size_t writeClientVoice(uint64_t sequence, bool terminator, const uint8_t* opus, std::size_t opusSize,
                             uint8_t* out, std::size_t capacity) {
    // The capacity check uses the worst-case header, so the writes below stay within out whatever
    // the varint lengths turn out to be. Our packets carry no session field.
    if (opusSize > kMaxOpusSize || capacity < kMaxVoiceHeaderSize + opusSize) return 0;
    std::size_t n = 0;
    out[n++] = kOpusPacketType << 5;
    n += writeVarint(sequence, out + n);
    // Size plus terminator bit is at most 0x3fff, which the 2-byte form holds; that is the 2
    // counted in kMaxVoiceHeaderSize.
    n += writeVarint(opusSize | (terminator ? kTerminatorBit : 0u), out + n);
    if (opusSize > 0) std::memcpy(out + n, opus, opusSize);
    return n + opusSize;
}

std::size_t writePing(uint64_t timestamp, uint8_t* out) {
    out[0] = kPingPacketType << 5;
    return 1 + writeVarint(timestamp, out + 1);
}

bool readPing(const uint8_t* data, std::size_t size, uint64_t& timestamp) {
    // At least one byte must follow the header, and the timestamp must decode as a whole varint.
    return size > 1 && data[0] >> 5 == kPingPacketType && readVarint(data + 1, data + size, timestamp) > 0;
}

}  // namespace voicelib
