#pragma once
// One radio's talkers: client id -> tick (ms) at which the client began
// talking, ordered by client id. A fixed array: no operation allocates, so the
// map may be used on the audio path. Not locked: the engine's voice lock
// guards every call.

#include <cstdint>

class TalkersMap {
public:
    // More simultaneous talkers than anyone can follow on one frequency; when
    // full, a further client is not entered (the radio already hears a
    // collision).
    static constexpr int CAPACITY = 64;

    // Enters clientId with `nowMs` and returns true; false, and no change,
    // when it is already present (its first start time stays) or the map is full.
    bool AddTalker(uint16_t clientId, uint64_t nowMs);
    // Erases clientId; returns the number erased (0 or 1).
    int RemoveTalker(uint16_t clientId);
    bool IsTalking(uint16_t clientId) const;
    // True when clientId is present, with at least one other entry, and some
    // entry started earlier (smaller tick).
    bool EarlierTalkerExists(uint16_t clientId) const;
    int Count() const { return count; }
    void Clear() { count = 0; }

private:
    struct Entry {
        uint16_t clientId;
        uint64_t startMs;
    };
    Entry entries[CAPACITY] = {};
    int count = 0;

    // Index of the first entry whose id is not below clientId.
    int LowerBound(uint16_t clientId) const;
};
