#include "voice_measures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "sound_check.h"

namespace measures {

namespace {

// 48000 / 200 = 240 samples.
constexpr int kClickLength = kRate / 200;  // 5 ms of 2 kHz
constexpr double kClickThreshold = 3000;

std::mutex mutex;
std::condition_variable changed;
int established = 0;

void onStatus(VoiceHandlerId, int status, unsigned) {
    std::lock_guard<std::mutex> lock(mutex);
    if (status == VOICE_STATUS_ESTABLISHED) ++established;
    changed.notify_all();
}

// A new handler connected to the server (0 when it did not connect).
VoiceHandlerId connect(const BenchServer& server, const char* identity, const char* nick) {
    VoiceHandlerId handler = 0;
    voice_spawnNewServerConnectionHandler(0, &handler);
    std::unique_lock<std::mutex> lock(mutex);
    // The lock is held from before startConnection, so the status notification cannot be missed.
    const int before = established;
    voice_startConnection(handler, identity, "127.0.0.1", server.port(), nick, nullptr, "",
                          server.password().c_str());
    // Returns 0 when no establishment arrives within 20 s.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return established > before; }) ? handler : 0;
}

}  // namespace

bool connectPair(const BenchServer& server, VoiceHandlerId& a, VoiceHandlerId& b) {
    VoiceEvents events{};
    events.onConnectStatusChanged = onStatus;
    voice_initClientLib(&events, nullptr, 0, nullptr, "");
    char* identity = nullptr;
    voice_createIdentity(&identity);
    // Both handlers connect with the same identity.
    a = connect(server, identity, "Bench-A");
    b = connect(server, identity, "Bench-B");
    voice_freeMemory(identity);
    // a and b are written either way, 0 for a handler that did not connect.
    return a != 0 && b != 0;
}

void setInput(VoiceHandlerId handler, bool active) {
    voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_INPUT_DEACTIVATED, active ? 0 : 1);
    voice_flushClientSelfUpdates(handler, nullptr);
}

std::vector<int16_t> clicks(std::size_t count) {
    std::vector<int16_t> samples(count * kClickPeriod, 0);
    const auto click = soundcheck::tone(2000, static_cast<double>(kClickLength) / kRate, 16000);
    // Each click sits at the start of its period; the rest stays zero.
    for (std::size_t k = 0; k < count; ++k) std::copy(click.begin(), click.end(), samples.begin() + k * kClickPeriod);
    return samples;
}

std::vector<double> latencies(const std::vector<int16_t>& played, double captureStart, double playbackStart) {
    std::vector<double> found;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (std::abs(played[i]) < kClickThreshold) {
            ++quiet;
            continue;
        }
        // More than 4800 quiet samples (100 ms) must precede an onset, so one click is found once.
        if (quiet > kRate / 10) {
            const double heard = playbackStart + static_cast<double>(i) / kRate;
            // Time since the preceding capture click: heard 0.95 s after capture start with a 0.3
            // s period gives 0.05 s, pushed as 50 ms.
            const double sinceClick = std::fmod(heard - captureStart, static_cast<double>(kClickPeriod) / kRate);
            found.push_back(sinceClick * 1000);
        }
        quiet = 0;
    }
    return found;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    // values must not be empty; the index is floor(p·(n−1)) with no interpolation.
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace measures
