/*
 * Tests MatchPeer, which yields the index of the first peer among the first peerCount entries
 * whose range is usable and whose name matches the nickname, or -1. Each case builds a full peer
 * table and compares the index.
 */
#include "simlink/peer_match.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace simlink;

namespace {

struct Peer {
    const char* name;  // copied without its NUL when it fills the field
    float range;
};

struct MatchCase {
    const char* what;
    std::vector<Peer> peers;
    int32_t peerCount;  // as the simulator wrote it
    const char* nickname;
    int expected;
};

// From the cases: a nickname like FALCON-UHF loses its last four characters and the name must
// start with the rest; a two-character or empty nickname must equal the name whole; a negative or
// NaN range skips the entry.
const MatchCase kCases[] = {
    {"6-character callsign matches itself", {{"OWN", 0}, {"FALCON", 10}}, 2, "FALCON-UHF", 1},
    {"and a longer name starting with it", {{"OWN", 0}, {"FALCON77", 10}}, 2, "FALCON-VHF", 1},
    {"but not a 5-character prefix", {{"OWN", 0}, {"FALCO", 10}}, 2, "FALCON-GRD", -1},
    {"the first match wins", {{"FALCON", 10}, {"FALCON", 20}}, 2, "FALCON-UHF", 0},
    {"a negative range is skipped", {{"OWN", 0}, {"FALCON", -1}, {"FALCON", 5}}, 3, "FALCON-UHF", 2},
    {"a NaN range is skipped", {{"FALCON", __builtin_nanf("")}}, 1, "FALCON-UHF", -1},
    {"range 0 counts", {{"FALCON", 0}}, 1, "FALCON-UHF", 0},
    {"entries past peerCount are not read", {{"OWN", 0}, {"FALCON", 5}}, 1, "FALCON-UHF", -1},
    {"peerCount 0", {{"FALCON", 5}}, 0, "FALCON-UHF", -1},
    {"negative peerCount", {{"FALCON", 5}}, -3, "FALCON-UHF", -1},
    {"case matters", {{"falcon", 5}}, 1, "FALCON-UHF", -1},
    {"a 4-character nickname matches the first usable entry", {{"X", -1}, {"ANY", 3}}, 2, "-UHF", 1},
    {"a short nickname compares whole", {{"ABC", 1}, {"AB", 2}}, 2, "AB", 1},
    {"and matches nothing longer", {{"ABC", 1}}, 1, "AB", -1},
    {"an empty nickname matches only an empty name", {{"A", 1}, {"", 2}}, 2, "", 1},
    {"a name filling its field, no NUL", {{"ABCDEFGHIJKLMNOPQRSTUVWX", 1}}, 1, "ABCDEFGHIJKLMNOPQRSTUVWX-UHF", 0},
    {"is not read past its field", {{"ABCDEFGHIJKLMNOPQRSTUVWX", 1}}, 1, "ABCDEFGHIJKLMNOPQRSTUVWXY-UHF", -1},
};

// Peers in a buffer that ends right after the last entry, so that the
// sanitizers catch any read past it.
std::vector<PeerEntry> MakePeers(const std::vector<Peer>& peers) {
    // All PEER_CAPACITY entries are value-initialized, so unused ones have an empty name and range
    // 0, which counts as usable.
    std::vector<PeerEntry> entries(PEER_CAPACITY);
    for (size_t i = 0; i < peers.size(); ++i) {
        // Copying at most the field's width leaves a 24-character name without its NUL, which the
        // last two cases rely on.
        std::memcpy(entries[i].name, peers[i].name, std::min(std::strlen(peers[i].name), sizeof entries[i].name));
        entries[i].range = peers[i].range;
    }
    return entries;
}

// Reinterprets the vector's storage as the fixed-size array MatchPeer takes, so the array ends
// where the allocation ends.
const PeerEntry (&AsArray(const std::vector<PeerEntry>& entries))[PEER_CAPACITY] {
    return *reinterpret_cast<const PeerEntry(*)[PEER_CAPACITY]>(entries.data());
}

}  // namespace

TEST(MatchPeer, Cases) {
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<PeerEntry> entries = MakePeers(c.peers);
        EXPECT_EQ(MatchPeer(AsArray(entries), c.peerCount, c.nickname), c.expected);
    }
}

TEST(MatchPeer, PeerCountAboveCapacityReadsEntry95AtMost) {
    std::vector<PeerEntry> entries = MakePeers({});
    std::memcpy(entries[95].name, "LAST", 4);
    entries[95].range = 1;
    // A count of 200 is held to the table: entries 0 to 94 have empty names that cannot start with
    // LAST, so entry 95 is the match.
    EXPECT_EQ(MatchPeer(AsArray(entries), 200, "LAST-UHF"), 95);
    // Nothing exists beyond entry 95: with entry 95 gone, 200 finds nothing.
    entries[95].range = -1;
    EXPECT_EQ(MatchPeer(AsArray(entries), 200, "LAST-UHF"), -1);
}
