/*
 * Tests the voice packet codec: varints round-trip at each length boundary and refuse truncated or
 * negative input, a client packet matches the relayed form once the server's session is spliced
 * in, malformed and non-Opus packets are classified, and oversized Opus data or too small an
 * output buffer writes nothing.
 */
#include "voice_packet.h"

#include <gtest/gtest.h>

#include <vector>

using namespace voicelib;

// Rows come in pairs around each change of encoded length, the largest value of one length next to
// the smallest of the next, so an off-by-one in writer or reader shows as a wrong length.
TEST(Varint, EachFormRoundTripsAtItsEdges) {
    const struct {
        uint64_t value;
        std::size_t length;
    } cases[] = {
        {0, 1},          {0x7f, 1},        {0x80, 2},           {0x3fff, 2},          {0x4000, 3},
        {0x1fffff, 3},   {0x200000, 4},    {0xfffffff, 4},      {0x10000000, 5},      {0xffffffff, 5},
        {0x100000000, 9}, {0x123456789abcdef0, 9},
    };
    for (const auto& c : cases) {
        // Nine bytes hold the longest form in the table.
        uint8_t buffer[9];
        ASSERT_EQ(writeVarint(c.value, buffer), c.length) << c.value;
        uint64_t back = 0;
        EXPECT_EQ(readVarint(buffer, buffer + c.length, back), c.length) << c.value;
        EXPECT_EQ(back, c.value);
        // Dropping the last byte must make the reader return 0, its sign of failure, rather than a
        // shorter length.
        EXPECT_EQ(readVarint(buffer, buffer + c.length - 1, back), 0u) << "truncated " << c.value;
    }
}

TEST(Varint, KnownEncodingsAndNegativeFormsAreRefused) {
    const uint8_t twoBytes[] = {0x81, 0x00};  // 256 as Mumble writes it
    uint64_t value = 0;
    EXPECT_EQ(readVarint(twoBytes, twoBytes + 2, value), 2u);
    EXPECT_EQ(value, 256u);
    // The reader is expected to refuse both of these with 0 rather than yield a value.
    const uint8_t negative[] = {0xf8, 0x01};
    const uint8_t smallNegative[] = {0xfc};
    EXPECT_EQ(readVarint(negative, negative + 2, value), 0u);
    EXPECT_EQ(readVarint(smallNegative, smallNegative + 1, value), 0u);
}

TEST(VoicePacket, OurPacketIsWhatTheServerRelaysWithoutTheSession) {
    const uint8_t opus[] = {0x78, 1, 2, 3};
    uint8_t packet[64];
    const std::size_t size = writeClientVoice(300, true, opus, sizeof opus, packet, sizeof packet);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(packet[0], 0x80);  // Opus, target 0
    // The server puts the sender's session after the header byte.
    std::vector<uint8_t> relayed(packet, packet + 1);
    relayed.push_back(42);
    relayed.insert(relayed.end(), packet + 1, packet + size);
    ServerVoice voice;
    // Parsing the splice must recover session 42, sequence 300, the terminator passed as true and
    // the same Opus bytes, so writer and parser agree on everything after the session.
    ASSERT_EQ(parseServerVoice(relayed.data(), relayed.size(), voice), VoiceParse::Opus);
    EXPECT_EQ(voice.session, 42u);
    EXPECT_EQ(voice.sequence, 300u);
    EXPECT_TRUE(voice.terminator);
    ASSERT_EQ(voice.opusSize, sizeof opus);
    EXPECT_EQ(std::vector<uint8_t>(voice.opus, voice.opus + voice.opusSize), std::vector<uint8_t>(opus, opus + 4));
}

TEST(VoicePacket, MalformedAndForeignPacketsAreTold) {
    ServerVoice voice;
    const struct {
        std::vector<uint8_t> bytes;
        VoiceParse expected;
    } cases[] = {
        {{}, VoiceParse::Malformed},
        {{0x80}, VoiceParse::Malformed},                     // no session
        {{0x80, 5, 1}, VoiceParse::Malformed},               // no length
        {{0x80, 5, 1, 4, 0x78}, VoiceParse::Malformed},      // length beyond the packet
        {{0x80, 5, 1, 0xf8, 1}, VoiceParse::Malformed},      // negative length
        {{0x80, 5, 1, 0xc0, 0x40, 0}, VoiceParse::Malformed},  // bits above the length field
        {{0x40, 5, 1, 2, 3}, VoiceParse::OtherCodec},        // Speex
        {{0x20, 1, 2, 3}, VoiceParse::OtherCodec},           // UDP ping
        {{0x81, 5, 1, 1, 0x78, 9, 9, 9}, VoiceParse::Opus},  // positional data after
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseServerVoice(c.bytes.data(), c.bytes.size(), voice), c.expected) << c.bytes.size();
    }
}

TEST(VoicePacket, OversizedOpusDataIsNotWritten) {
    std::vector<uint8_t> opus(kMaxOpusSize + 1, 0);
    std::vector<uint8_t> out(opus.size() + 32);
    EXPECT_EQ(writeClientVoice(1, false, opus.data(), opus.size(), out.data(), out.size()), 0u);
    // Here 100 bytes of Opus cannot fit a 50-byte output, so the buffer size, not the Opus limit,
    // must give 0.
    EXPECT_EQ(writeClientVoice(1, false, opus.data(), 100, out.data(), 50), 0u);
}
