/*
 * Tests the framing of the control stream. appendFrame writes a 6-byte big-endian header (2-byte
 * type, 4-byte length) before the payload. FrameReader rebuilds messages from input split at any
 * point and calls a handler for each. It stops with an error on a length over the cap, or with any
 * non-zero handler result.
 */
#include "frame.h"

#include <gtest/gtest.h>

#include <vector>

using namespace voicelib;

namespace {

// Builds the header by hand, high byte first: type 12 and length 0x0102 give the bytes 00 0C 00 00
// 01 02.
std::string header(uint16_t type, uint32_t length) {
    const char bytes[] = {static_cast<char>(type >> 8), static_cast<char>(type),        static_cast<char>(length >> 24),
                          static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length)};
    return std::string(bytes, sizeof bytes);
}

// One handler call as the reader made it; operator== lets EXPECT_EQ compare whole vectors of
// calls.
struct Seen {
    uint16_t type;
    std::string payload;
    bool operator==(const Seen& o) const { return type == o.type && payload == o.payload; }
};

// Feeds stream in chunks of chunkSize; returns the first non-zero result.
unsigned feedAll(FrameReader& reader, const std::string& stream, std::size_t chunkSize, std::vector<Seen>& seen,
                 unsigned answer = 0) {
    // The last chunk may be shorter, since substr clips it to what remains.
    for (std::size_t pos = 0; pos < stream.size(); pos += chunkSize) {
        const std::string chunk = stream.substr(pos, chunkSize);
        const unsigned result = reader.feed(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(),
                                            [&](uint16_t type, const uint8_t* p, std::size_t n) {
                                                seen.push_back({type, std::string(reinterpret_cast<const char*>(p), n)});
                                                // Every message gets the same answer; a non-zero one
                                                // tests that the reader stops.
                                                return answer;
                                            });
        if (result != 0) return result;
    }
    return 0;
}

}  // namespace

TEST(Frame, AppendWritesBigEndianTypeAndLength) {
    std::string out;
    appendFrame(out, MessageType::PermissionDenied, std::string(0x0102, 'x'));
    EXPECT_EQ(out.substr(0, 6), header(12, 0x0102));
    EXPECT_EQ(out.size(), 6u + 0x0102);
}

TEST(Frame, ReaderCutsStreamsIntoMessages) {
    std::string two;
    appendFrame(two, MessageType::Ping, "abc");
    appendFrame(two, MessageType::ServerSync, "");
    // Ping is type 3 and ServerSync type 5 on the wire; an empty payload must still produce a
    // call, with length 0.
    const std::vector<Seen> expected = {{3, "abc"}, {5, ""}};
    struct Case {
        const char* name;
        std::size_t chunk;
    } cases[] = {{"whole stream at once", two.size()}, {"byte by byte", 1}, {"split inside a header", 4},
                 {"split inside a payload", 8}};
    for (const Case& c : cases) {
        FrameReader reader;
        std::vector<Seen> seen;
        EXPECT_EQ(feedAll(reader, two, c.chunk, seen), 0u) << c.name;
        EXPECT_EQ(seen, expected) << c.name;
    }
}

TEST(Frame, LengthCapIsEnforcedAtTheHeader) {
    struct Case {
        uint32_t length;
        unsigned result;
    } cases[] = {{kMaxPayloadSize, VOICE_OK}, {kMaxPayloadSize + 1, VOICE_ERR_PROTOCOL}, {0xffffffffu, VOICE_ERR_PROTOCOL}};
    for (const Case& c : cases) {
        // Only the header is sent: the reader must judge it before any
        // payload arrives, and must not wait for one it refuses.
        FrameReader reader;
        std::vector<Seen> seen;
        EXPECT_EQ(feedAll(reader, header(7, c.length), 6, seen), c.result) << c.length;
        EXPECT_TRUE(seen.empty());
    }
}

TEST(Frame, OversizedMessageAfterGoodOnesStopsThere) {
    std::string stream;
    appendFrame(stream, MessageType::Ping, "ok");
    // The oversized header sits between two good frames, so the Ping after it must never be
    // delivered.
    stream += header(7, kMaxPayloadSize + 1);
    appendFrame(stream, MessageType::Ping, "never");
    FrameReader reader;
    std::vector<Seen> seen;
    EXPECT_EQ(feedAll(reader, stream, stream.size(), seen), static_cast<unsigned>(VOICE_ERR_PROTOCOL));
    EXPECT_EQ(seen, (std::vector<Seen>{{3, "ok"}}));
}

TEST(Frame, HandlerResultStopsReading) {
    std::string stream;
    appendFrame(stream, MessageType::Reject, "a");
    appendFrame(stream, MessageType::Ping, "b");
    FrameReader reader;
    std::vector<Seen> seen;
    // The handler's non-zero result comes back out of feed, and the second frame is never
    // delivered.
    EXPECT_EQ(feedAll(reader, stream, stream.size(), seen, VOICE_ERR_WRONG_PASSWORD),
              static_cast<unsigned>(VOICE_ERR_WRONG_PASSWORD));
    EXPECT_EQ(seen.size(), 1u);
}
