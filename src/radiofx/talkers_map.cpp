#include "radiofx/talkers_map.h"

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
    for (int i = count; i > at; --i)
        entries[i] = entries[i - 1];
    entries[at] = Entry{clientId, nowMs};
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
    for (int i = 0; i < count; ++i) {
        if (entries[i].startMs < entries[at].startMs)
            return true;
    }
    return false;
}
