#include "shared_stream.h"

#include <algorithm>

namespace voicelib {

namespace {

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
        if (client) wanted = client->captured(block) || wanted;
    }
    return wanted;
}

bool SharedStream::render(int16_t* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fill(std::begin(mix_), std::end(mix_), 0);
    bool sounding = false;
    for (PlaybackClient* client : playbackClients_) {
        if (client) sounding = client->mixInto(mix_) || sounding;
    }
    for (int i = 0; i < kBlockSamples; ++i) block[i] = clampSample(mix_[i]);
    return sounding;
}

}  // namespace voicelib
