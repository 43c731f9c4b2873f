#pragma once

#include "simlink/control_area.h"

#include <cstdint>

namespace simlink {

// The index of the first of `peers` (the simulator's `peerCount` given as it
// is) that the voice nickname names, or -1. The nickname loses its
// 4-character radio suffix and the rest is compared as a prefix of the
// entry's name: "FALCON-UHF" matches "FALCON" and "FALCON2", not "FALCO".
// A nickname shorter than 4 characters must equal the name whole. Entries
// with a negative (or NaN) range never match; at most PEER_CAPACITY entries
// are read, and a name is never read past its 24 bytes. Allocates nothing.
int MatchPeer(const PeerEntry (&peers)[PEER_CAPACITY], int32_t peerCount, const char* nickname);

}  // namespace simlink
