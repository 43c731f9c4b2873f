/*
 * Keeps one radio's talkers in a fixed array sorted by client id. Every lookup goes through
 * LowerBound, a binary search. Insertion and removal shift the tail of the array to keep that
 * order. Heard enters a talker if need be and stamps its last block. ExpireSilent compacts the
 * array in place and keeps the survivors in their order.
 */
#include "radiofx/talkers_map.h"

// Returns count when every id is below clientId; for ids {3, 7, 9}, a search for 8 gives 2 and a
// search for 7 gives 1.
int TalkersMap::LowerBound(uint16_t clientId) const {
    int low = 0, high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (entries[middle].clientId < clientId)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool TalkersMap::AddTalker(uint16_t clientId, uint64_t nowMs) {
    const int at = LowerBound(clientId);
    if (at < count && entries[at].clientId == clientId)
        return false;
    if (count == CAPACITY)
        return false;
    // Shifts from the end so that no entry is overwritten before it has moved; the full check
    // above guarantees entries[count] exists.
    for (int i = count; i > at; --i)
        entries[i] = entries[i - 1];
    entries[at] = Entry{clientId, nowMs, nowMs, false};
    ++count;
    return true;
}

int TalkersMap::RemoveTalker(uint16_t clientId) {
    const int at = LowerBound(clientId);
    if (at == count || entries[at].clientId != clientId)
        return 0;
    for (int i = at; i + 1 < count; ++i)
        entries[i] = entries[i + 1];
    --count;
    return 1;
}

bool TalkersMap::IsTalking(uint16_t clientId) const {
    const int at = LowerBound(clientId);
    return at < count && entries[at].clientId == clientId;
}

bool TalkersMap::EarlierTalkerExists(uint16_t clientId) const {
    if (count <= 1)
        return false;
    const int at = LowerBound(clientId);
    if (at == count || entries[at].clientId != clientId)
        return false;
    // Also compares the entry with itself, which is harmless because its own start is never
    // strictly earlier.
    for (int i = 0; i < count; ++i) {
        if (entries[i].startMs < entries[at].startMs)
            return true;
    }
    return false;
}

void TalkersMap::Heard(uint16_t clientId, uint64_t nowMs) {
    // The result is not needed: the lookup below tells an entry already present (found) from a
    // full map (not found).
    AddTalker(clientId, nowMs);
    const int at = LowerBound(clientId);
    if (at == count || entries[at].clientId != clientId)
        return;  // full
    entries[at].lastBlockMs = nowMs;
    entries[at].heard = true;
}

int TalkersMap::ExpireSilent(uint64_t nowMs, uint16_t keep1, uint16_t keep2, uint16_t* left) {
    int kept = 0, gone = 0;
    for (int i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        // With lastBlockMs at 1000, the talker is kept at nowMs 1499 and dropped at 1500. Kept
        // entries move down in their order, so the array stays sorted.
        const bool keep = entry.clientId == keep1 || entry.clientId == keep2 || nowMs < entry.lastBlockMs + SILENT_MS;
        if (keep)
            entries[kept++] = entry;
        else
            left[gone++] = entry.clientId;
    }
    count = kept;
    return gone;
}

int TalkersMap::HeardCount() const {
    int heard = 0;
    for (int i = 0; i < count; ++i)
        heard += entries[i].heard ? 1 : 0;
    return heard;
}
