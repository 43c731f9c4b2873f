/*
 * Holds a fixed set of buffers, allocated once, whose atomic state carries each take from
 * recording through waiting to playing and back to free. Begin, End and Append follow the voice
 * events, while TakeOldest and Release hand finished takes to the player in the order they ended.
 */
#include "takes.h"

#include <algorithm>
#include <cstring>

Takes::Takes() {
    for (Slot& slot : slots_) slot.samples.reset(new int16_t[kMaxSamples]);
}

bool Takes::Begin(VoiceClientId client, std::string talker) {
    for (Slot& slot : slots_) {
        // A start without a stop (not raised by the library, but cheap to
        // survive) starts the talker's take again.
        if (slot.state.load() == Recording && slot.client.load() == client) slot.state.store(Free);
    }
    for (Slot& slot : slots_) {
        if (slot.state.load() != Free) continue;
        slot.client.store(client);
        slot.length.store(0);
        slot.talker = std::move(talker);
        slot.state.store(Recording);
        return true;
    }
    return false;
}

void Takes::End(VoiceClientId client, Clock::time_point ended) {
    for (Slot& slot : slots_) {
        if (slot.state.load() != Recording || slot.client.load() != client) continue;
        slot.ended = ended;
        int recording = Recording;
        // The exchange leaves the slot alone if DropAll freed it in the meantime; a take with no
        // samples goes straight back to Free rather than waiting to play nothing.
        slot.state.compare_exchange_strong(recording, slot.length.load() > 0 ? Waiting : Free);
    }
}

void Takes::DropAll() {
    for (Slot& slot : slots_) {
        // Each pass gets a fresh copy of the expected state, so a failed exchange overwriting it
        // does no harm; Free and Playing slots are left as they are.
        for (int state : {Recording, Waiting}) slot.state.compare_exchange_strong(state, Free);
    }
}

void Takes::Append(VoiceClientId client, const int16_t* samples, int count) {
    for (Slot& slot : slots_) {
        if (slot.state.load() != Recording || slot.client.load() != client) continue;
        const std::size_t length = slot.length.load();
        const std::size_t room = kMaxSamples - length;
        // Samples past kMaxSamples are dropped and a negative count counts as zero; with 100
        // samples of room left, a block of 480 stores 100 and later blocks store none.
        const std::size_t taken = std::min(room, static_cast<std::size_t>(std::max(count, 0)));
        std::memcpy(slot.samples.get() + length, samples, taken * sizeof(int16_t));
        slot.length.store(length + taken);
        return;
    }
}

int Takes::TakeOldest(Take& take) {
    int oldest = -1;
    for (int i = 0; i < kSlots; ++i) {
        const Slot& slot = slots_[i];
        if (slot.state.load() != Waiting) continue;
        if (oldest < 0 || slot.ended < slots_[oldest].ended) oldest = i;
    }
    if (oldest < 0) return -1;
    Slot& slot = slots_[oldest];
    take = {slot.samples.get(), slot.length.load(), slot.talker, slot.ended};
    int waiting = Waiting;
    return slot.state.compare_exchange_strong(waiting, Playing) ? oldest : -1;
}

void Takes::Release(int slot) { slots_[slot].state.store(Free); }
