#include "simlink/peer_match.h"

#include <cstring>

namespace simlink {
namespace {

constexpr size_t SUFFIX_LENGTH = 4;  // "-UHF", "-VHF", "-GRD"

// Compares the first `count` characters as NUL-terminated strings, where
// the name ends at its field's end when it holds no NUL.
bool SameStart(const char* nickname, const char (&name)[sizeof(PeerEntry::name)], size_t count) {
    for (size_t i = 0; i < count; ++i) {
        char theirs = i < sizeof(name) ? name[i] : '\0';
        if (nickname[i] != theirs)
            return false;
        if (theirs == '\0')
            return true;
    }
    return true;
}

}  // namespace

int MatchPeer(const PeerEntry (&peers)[PEER_CAPACITY], int32_t peerCount, const char* nickname) {
    size_t length = std::strlen(nickname);
    // Counting the NUL too makes a short nickname compare whole.
    size_t count = length >= SUFFIX_LENGTH ? length - SUFFIX_LENGTH : length + 1;
    int32_t entries = peerCount < 0 ? 0 : (peerCount > PEER_CAPACITY ? PEER_CAPACITY : peerCount);
    for (int32_t i = 0; i < entries; ++i) {
        if (peers[i].range >= 0.0f && SameStart(nickname, peers[i].name, count))
            return i;
    }
    return -1;
}

}  // namespace simlink
