// The areas as bytes: each field lands at its fixed offset, little-endian,
// as the simulator (a separately built program) expects it.

#include "simlink/control_area.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace simlink;

namespace {

// One field's check: write sets only that field, and bytes must then appear at offset, counted
// from the area's start, with every other byte still zero.
struct FieldCase {
    const char* field;
    void (*write)(RadioClientControl& area);
    size_t offset;
    std::vector<uint8_t> bytes;
};

// The cases probe the first or last byte of the text fields, one field of each radio, each flag
// byte, and fields of peers 0, 1 and 95.
const FieldCase kFields[] = {
    {"serverAddress", [](RadioClientControl& a) { a.serverAddress[0] = 'h'; }, 4, {'h'}},
    {"accessWord", [](RadioClientControl& a) { a.accessWord[0] = 'w'; }, 68, {'w'}},
    {"callsign end", [](RadioClientControl& a) { a.callsign[63] = 'c'; }, 195, {'c'}},
    {"UHF frequency", [](RadioClientControl& a) { a.radios[0].frequency = 243000; }, 196, {0x38, 0xB5, 0x03, 0x00}},
    {"VHF volume", [](RadioClientControl& a) { a.radios[1].volume = 10000; }, 212, {0x10, 0x27, 0, 0}},
    {"GUARD pushToTalk", [](RadioClientControl& a) { a.radios[2].pushToTalk = 1; }, 228, {1}},
    {"GUARD receiverOn", [](RadioClientControl& a) { a.radios[2].receiverOn = 1; }, 229, {1}},
    {"controlEnabled", [](RadioClientControl& a) { a.controlEnabled = 1; }, 232, {1}},
    {"quitRequested", [](RadioClientControl& a) { a.quitRequested = 1; }, 233, {1}},
    {"in3DWorld", [](RadioClientControl& a) { a.in3DWorld = 1; }, 234, {1}},
    {"agcEnabled", [](RadioClientControl& a) { a.agcEnabled = 1; }, 235, {1}},
    {"intercomVolume", [](RadioClientControl& a) { a.intercomVolume = -2; }, 236, {0xFE, 0xFF, 0xFF, 0xFF}},
    {"peerCount", [](RadioClientControl& a) { a.peerCount = 96; }, 240, {96, 0, 0, 0}},
    {"peer 0 agl", [](RadioClientControl& a) { a.peers[0].agl = 1.0f; }, 244, {0, 0, 0x80, 0x3F}},
    {"peer 1 range", [](RadioClientControl& a) { a.peers[1].range = -1.0f; }, 284, {0, 0, 0x80, 0xBF}},
    {"peer 1 flags", [](RadioClientControl& a) { a.peers[1].flags = HasLoS | IsAircraft; }, 288, {3, 0, 0, 0}},
    {"peer 95 name end", [](RadioClientControl& a) { a.peers[95].name[23] = 'n'; }, 3699, {'n'}},
};

}  // namespace

TEST(AreaLayout, EachFieldLandsAtItsOffset) {
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.field);
        RadioClientControl area;
        // The memset also zeroes padding, so a field that drifts into a gap shows up as a stray
        // nonzero byte.
        std::memset(&area, 0, sizeof area);
        c.write(area);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&area);
        for (size_t i = 0; i < sizeof area; ++i) {
            bool inField = i >= c.offset && i < c.offset + c.bytes.size();
            // Every byte of the area is checked, not just the field, which catches a write that
            // lands elsewhere or spills past its width.
            EXPECT_EQ(bytes[i], inField ? c.bytes[i - c.offset] : 0) << "byte " << i;
        }
    }
}

TEST(AreaLayout, StatusBitsAreTheAgreedOnes) {
    // The word is copied out in memory order, so the expected bytes pin both which bits the three
    // flags use and that the low byte comes first.
    RadioClientStatus status{ClientActive | Connected | ConnectFailed};
    uint8_t bytes[4];
    std::memcpy(bytes, &status, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x08);  // bit 27
}
