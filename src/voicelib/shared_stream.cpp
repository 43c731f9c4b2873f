/*
 * Keeps the capture and playback clients of one device in two fixed arrays of slots, changed and
 * read only under mutex_. The device's thread calls captured and render once per block. captured
 * hands the block to each capture client, and render sums what the playback clients add into mix_,
 * then writes it as one mono or two interleaved channels. The return values tell the backend
 * whether anyone still has use for the device.
 */
#include "shared_stream.h"

#include <algorithm>

namespace voicelib {

namespace {

// Takes the first empty slot and does not look for the client elsewhere, so a client attached
// twice holds two slots and is called twice per block.
template <class Client>
bool addTo(std::array<Client*, SharedStream::kMaxClients>& clients, Client& client) {
    for (Client*& slot : clients) {
        if (slot) continue;
        slot = &client;
        return true;
    }
    return false;
}

template <class Client>
void removeFrom(std::array<Client*, SharedStream::kMaxClients>& clients, const Client& client) {
    // Clears every slot that holds the client, so one detach also undoes a double attach; a client
    // that is not attached changes nothing.
    std::replace(clients.begin(), clients.end(), const_cast<Client*>(&client), static_cast<Client*>(nullptr));
}

}  // namespace

unsigned SharedStream::start(SoundBackend& backend, std::string& why) {
    return backend.open(direction_, id_, *this, device_, why);
}

bool SharedStream::attach(CaptureClient& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    return addTo(captureClients_, client);
}

bool SharedStream::attach(PlaybackClient& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    return addTo(playbackClients_, client);
}

void SharedStream::detach(const CaptureClient& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    removeFrom(captureClients_, client);
}

void SharedStream::detach(const PlaybackClient& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    removeFrom(playbackClients_, client);
}

bool SharedStream::captured(const int16_t* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool wanted = false;
    for (CaptureClient* client : captureClients_) {
        // The call comes before ||, so every client sees the block even after an earlier one has
        // already said it wants more.
        if (client) wanted = client->captured(block) || wanted;
    }
    return wanted;
}

BlockPump::Rendered SharedStream::render(int16_t* block, int channels) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clients add into the mix with +=, so all three ears start each block at zero.
    for (int32_t* ear : {mix_.both, mix_.left, mix_.right}) std::fill(ear, ear + kBlockSamples, 0);
    mix_.panned = false;
    bool sounding = false;
    for (PlaybackClient* client : playbackClients_) {
        if (client) sounding = client->mixInto(mix_) || sounding;
    }
    if (channels == 1) {
        // Mono: the three ears are summed into one sample and clamped to the int16 range.
        for (int i = 0; i < kBlockSamples; ++i) block[i] = clampSample(mix_.both[i] + mix_.left[i] + mix_.right[i]);
        return {sounding, mix_.panned};
    }
    // Sound for both ears is scaled by kBothEarsGain only while some client is panned, and it is
    // then added to each ear before clamping.
    const float bothGain = mix_.panned ? kBothEarsGain : 1.0f;
    for (int i = 0; i < kBlockSamples; ++i) {
        const auto both = static_cast<int32_t>(static_cast<float>(mix_.both[i]) * bothGain);
        block[2 * i] = clampSample(mix_.left[i] + both);
        block[2 * i + 1] = clampSample(mix_.right[i] + both);
    }
    return {sounding, mix_.panned};
}

}  // namespace voicelib
