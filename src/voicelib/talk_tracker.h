#pragma once
// Who is talking on one connection, from the voice packets seen: the first
// packet of a client starts its talk, a terminator or a silence of kGap ends
// it. The connection thread feeds it the packets it receives and those it
// sends, and raises onTalkStatusChanged for each change it reports.

#include <chrono>
#include <cstdint>
#include <map>

namespace voicelib {

class TalkTracker {
public:
    using Clock = std::chrono::steady_clock;
    // Mumble clients send at least every 60 ms while talking; a quarter of a
    // second without a packet is the end of a transmission that lost its
    // terminator.
    static constexpr std::chrono::milliseconds kGap{250};

    struct Change {
        uint16_t client;
        int status;  // 1 started, 0 stopped
        bool whisper;
    };

    // A voice packet of client at now. onChange(Change) for a start and, with
    // a terminator, for the end.
    template <class OnChange>
    void packet(uint16_t client, bool terminator, bool whisper, Clock::time_point now, OnChange&& onChange);
    // Ends every talk silent since kGap before now.
    template <class OnChange>
    void expire(Clock::time_point now, OnChange&& onChange);
    // Ends every talk (the connection is gone).
    template <class OnChange>
    void endAll(OnChange&& onChange);
    // When expire next has something to do; false while nobody talks.
    bool nextExpiry(Clock::time_point& when) const;

private:
    struct Talk {
        Clock::time_point lastPacket;
        bool whisper;
    };
    std::map<uint16_t, Talk> talks_;
};

template <class OnChange>
void TalkTracker::packet(uint16_t client, bool terminator, bool whisper, Clock::time_point now,
                         OnChange&& onChange) {
    const auto found = talks_.find(client);
    if (found == talks_.end()) {
        onChange(Change{client, 1, whisper});
        if (terminator) {
            onChange(Change{client, 0, whisper});
        } else {
            talks_.emplace(client, Talk{now, whisper});
        }
        return;
    }
    found->second.lastPacket = now;
    if (!terminator) return;
    const bool wasWhisper = found->second.whisper;
    talks_.erase(found);
    onChange(Change{client, 0, wasWhisper});
}

template <class OnChange>
void TalkTracker::expire(Clock::time_point now, OnChange&& onChange) {
    for (auto it = talks_.begin(); it != talks_.end();) {
        if (now - it->second.lastPacket < kGap) {
            ++it;
            continue;
        }
        const Change change{it->first, 0, it->second.whisper};
        it = talks_.erase(it);
        onChange(change);
    }
}

template <class OnChange>
void TalkTracker::endAll(OnChange&& onChange) {
    while (!talks_.empty()) {
        const auto first = talks_.begin();
        const Change change{first->first, 0, first->second.whisper};
        talks_.erase(first);
        onChange(change);
    }
}

inline bool TalkTracker::nextExpiry(Clock::time_point& when) const {
    if (talks_.empty()) return false;
    when = Clock::time_point::max();
    for (const auto& talk : talks_) {
        if (talk.second.lastPacket + kGap < when) when = talk.second.lastPacket + kGap;
    }
    return true;
}

}  // namespace voicelib
