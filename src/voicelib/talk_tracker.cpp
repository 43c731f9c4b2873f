/*
 * Follows each client's talk on the connection thread. packet files a voice packet into the oldest
 * transmission that can still take it, or opens a new one at the back of the client's deque. A
 * terminator, or a kGap silence found by endSilent, ends a transmission. settle then walks the
 * deque from the front: it raises a start, and raises the stop only once the receiver slot has
 * played out. expire and nextExpiry drive the timed side; endAll drains everything when the
 * connection goes.
 */
#include "talk_tracker.h"

#include <algorithm>
#include <thread>

#include "receiver.h"

namespace voicelib {

void TalkTracker::packet(const Packet& packet, Clock::time_point now) {
    Client& state = clients_[packet.client];
    // Late packet of the last stopped transmission, dropped. Example: stopped at sequence 40 at
    // t=0; sequence 38 at t=300 ms is dropped, but at t=1200 ms it would open a new transmission.
    if (state.stopped && packet.sequence <= state.stoppedSequence && now - state.stoppedAt < kLateWindow) return;
    // Ending a silent transmission first means a packet arriving kGap or more after the last one
    // cannot extend it.
    endSilent(state, now);
    // Stragglers of an ended transmission still go to it: its jitter buffer
    // takes them if they are not too late.
    Transmission* target = nullptr;
    // The first match in deque order is either a transmission still open, or an ended one whose
    // highest sequence is at or above this packet's.
    for (Transmission& transmission : state.transmissions) {
        if (!transmission.ended || packet.sequence <= transmission.lastSequence) {
            target = &transmission;
            break;
        }
    }
    if (!target) {
        Transmission fresh;
        fresh.whisper = packet.whisper;
        fresh.lastSequence = packet.sequence;
        // Only packets carrying sound get a receiver slot; without one the transmission is
        // announced and stopped but never played.
        if (packet.size > 0) fresh.slot = receiver_.open(packet.client);
        state.transmissions.push_back(fresh);
        target = &state.transmissions.back();
    }
    if (target->slot >= 0 && packet.size > 0) {
        receiver_.push(target->slot, packet.sequence, packet.frames, packet.terminator, packet.opus, packet.size);
    }
    // An ended transmission keeps its lastSequence and lastPacket, so stragglers neither move its
    // late limit nor restart its silence.
    if (!target->ended) {
        target->lastSequence = std::max(target->lastSequence, packet.sequence);
        target->lastPacket = now;
        if (packet.terminator) end(*target);
    }
    settle(packet.client, state, now);
}

void TalkTracker::endSilent(Client& state, Clock::time_point now) {
    if (state.transmissions.empty()) return;
    Transmission& last = state.transmissions.back();
    if (!last.ended && now - last.lastPacket >= kGap) end(last);
}

void TalkTracker::end(Transmission& transmission) {
    transmission.ended = true;
    if (transmission.slot >= 0) receiver_.end(transmission.slot);
}

void TalkTracker::settle(uint16_t client, Client& state, Clock::time_point now) {
    while (!state.transmissions.empty()) {
        Transmission& front = state.transmissions.front();
        if (!front.started) {
            front.started = true;
            // The start is raised for the front only, so a client's next transmission stays
            // unannounced until the one before has been stopped.
            raise_(Change{client, 1, front.whisper});
            if (front.slot >= 0) receiver_.play(front.slot);
        }
        if (!front.ended) return;
        if (front.slot >= 0) {
            if (!receiver_.playedOut(front.slot)) return;
            receiver_.free(front.slot);
        }
        state.stopped = true;
        // Recorded for the late-packet test in packet.
        state.stoppedSequence = front.lastSequence;
        state.stoppedAt = now;
        // The stop is built before pop_front because front refers into the deque. The loop then
        // goes on, so the next transmission's start follows in the same call.
        const Change stop{client, 0, front.whisper};
        state.transmissions.pop_front();
        raise_(stop);
    }
}

void TalkTracker::expire(Clock::time_point now) {
    for (auto it = clients_.begin(); it != clients_.end();) {
        Client& state = it->second;
        endSilent(state, now);
        settle(it->first, state, now);
        // A client with nothing left is kept until kLateWindow after its last stop, so its late
        // packets are still recognised.
        const bool remembered = state.stopped && now - state.stoppedAt < kLateWindow;
        if (state.transmissions.empty() && !remembered) {
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

void TalkTracker::endAll() {
    for (auto& client : clients_) {
        for (Transmission& transmission : client.second.transmissions) {
            if (!transmission.ended) end(transmission);
        }
    }
    // Everything is ended first, then settle is polled with fresh times until every deque empties
    // or kFinalPlayout passes.
    const auto deadline = Clock::now() + kFinalPlayout;
    for (;;) {
        bool playing = false;
        for (auto& client : clients_) {
            settle(client.first, client.second, Clock::now());
            playing = playing || !client.second.transmissions.empty();
        }
        if (!playing || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPlayoutPoll);
    }
    // The sound device stalled: what was announced is stopped all the same,
    // and what is left of it will not be heard.
    for (auto& client : clients_) {
        for (const Transmission& transmission : client.second.transmissions) {
            if (transmission.slot >= 0) receiver_.abandon(transmission.slot);
            if (transmission.started) raise_(Change{client.first, 0, transmission.whisper});
        }
    }
    clients_.clear();
}

bool TalkTracker::nextExpiry(Clock::time_point& when) const {
    bool any = false;
    when = Clock::time_point::max();
    for (const auto& client : clients_) {
        for (const Transmission& transmission : client.second.transmissions) {
            any = true;
            // Playing out raises no event, so an ended transmission is looked at again every
            // kPlayoutPoll. An open one is due kGap after its last packet: a last packet at 100 ms
            // makes it due at 350 ms.
            const auto due = transmission.ended ? Clock::now() + kPlayoutPoll : transmission.lastPacket + kGap;
            when = std::min(when, due);
        }
    }
    return any;
}

}  // namespace voicelib
