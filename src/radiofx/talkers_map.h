#pragma once
// One radio's talkers: client id -> tick (ms) at which the client began
// talking, ordered by client id, with the tick of the client's last block
// and whether a block of it has been heard at all. A fixed array: no
// operation allocates, so the map may be used on the audio path. Not locked:
// the engine's voice lock guards every call.

#include <cstdint>

class TalkersMap {
public:
    // More simultaneous talkers than anyone can follow on one frequency; when
    // full, a further client is not entered (the radio already hears a
    // collision).
    static constexpr int CAPACITY = 64;
    // A talker whose blocks stopped this long ago has left, stop event or not.
    static constexpr uint64_t SILENT_MS = 500;

    // Enters clientId with `nowMs` and returns true; false, and no change,
    // when it is already present (its first start time stays) or the map is full.
    bool AddTalker(uint16_t clientId, uint64_t nowMs);
    // A block of clientId was heard at nowMs; enters it if need be.
    void Heard(uint16_t clientId, uint64_t nowMs);
    // Removes every talker but keep1 and keep2 whose last block (or entry)
    // is SILENT_MS or more before nowMs; their ids go to `left` (room for
    // CAPACITY). Returns how many left.
    int ExpireSilent(uint64_t nowMs, uint16_t keep1, uint16_t keep2, uint16_t* left);
    // Erases clientId; returns the number erased (0 or 1).
    int RemoveTalker(uint16_t clientId);
    bool IsTalking(uint16_t clientId) const;
    // True when clientId is present, with at least one other entry, and some
    // entry started earlier (smaller tick).
    bool EarlierTalkerExists(uint16_t clientId) const;
    int Count() const { return count; }
    // Talkers of whom a block has been heard.
    int HeardCount() const;
    void Clear() { count = 0; }

private:
    struct Entry {
        uint16_t clientId;
        uint64_t startMs;
        uint64_t lastBlockMs;
        bool heard;
    };
    Entry entries[CAPACITY] = {};
    int count = 0;

    // Index of the first entry whose id is not below clientId.
    int LowerBound(uint16_t clientId) const;
};
