// Voice through a local mumble-server in the file sound mode:
// - mouth-to-ear latency: clicks in A's capture file to their arrival in
//   B's playback file, median and 95th percentile over many clicks;
// - CPU of one transmitting and one receiving stream, as a share of a core.
//
//   zelm_voice_bench [seconds]   (default 15 per measure; needs scripts/voice-server)
//
// Times are those of the sound files: a capture sample counts as spoken when
// its place in the file comes round, a playback sample as heard when its
// place in the file does. A real capture device hands a block over only
// when it is full, which adds one block (10 ms), and real devices add their
// own buffers.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "sound_check.h"
#include "voice_lib.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRate = 48000;
constexpr int kClickPeriod = kRate * 3 / 10;  // a click every 300 ms
constexpr int kClickLength = kRate / 200;     // 5 ms of 2 kHz
constexpr double kClickThreshold = 3000;

std::mutex mutex;
std::condition_variable changed;
int established = 0;

void onStatus(VoiceHandlerId, int status, unsigned) {
    std::lock_guard<std::mutex> lock(mutex);
    if (status == VOICE_STATUS_ESTABLISHED) ++established;
    changed.notify_all();
}

VoiceHandlerId connect(const BenchServer& server, const char* identity, const char* nick) {
    VoiceHandlerId handler = 0;
    voice_spawnNewServerConnectionHandler(0, &handler);
    std::unique_lock<std::mutex> lock(mutex);
    const int before = established;
    voice_startConnection(handler, identity, "127.0.0.1", server.port(), nick, nullptr, "",
                          server.password().c_str());
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return established > before; });
    return handler;
}

void setInput(VoiceHandlerId handler, bool active) {
    voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_INPUT_DEACTIVATED, active ? 0 : 1);
    voice_flushClientSelfUpdates(handler, nullptr);
}

// The monotonic time in seconds around a call, taken as the middle.
template <class Call>
double timed(Call&& call) {
    const auto before = Clock::now();
    call();
    const auto after = Clock::now();
    return std::chrono::duration<double>((before + (after - before) / 2).time_since_epoch()).count();
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Process CPU over seconds of wall time, as a share of one core.
double cpuShare(double seconds) {
    const double start = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return (processCpuSeconds() - start) / seconds;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

std::vector<int16_t> clicks(std::size_t count) {
    std::vector<int16_t> samples(count * kClickPeriod, 0);
    const auto click = soundcheck::tone(2000, static_cast<double>(kClickLength) / kRate, 16000);
    for (std::size_t k = 0; k < count; ++k) std::copy(click.begin(), click.end(), samples.begin() + k * kClickPeriod);
    return samples;
}

// Latencies in ms of the clicks found in B's playback: each onset after a
// quiet stretch, against the click of A's capture that precedes it.
std::vector<double> latencies(const std::vector<int16_t>& played, double captureStart, double playbackStart) {
    std::vector<double> found;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (std::abs(played[i]) < kClickThreshold) {
            ++quiet;
            continue;
        }
        if (quiet > kRate / 10) {
            const double heard = playbackStart + static_cast<double>(i) / kRate;
            const double sinceClick = std::fmod(heard - captureStart, static_cast<double>(kClickPeriod) / kRate);
            found.push_back(sinceClick * 1000);
        }
        quiet = 0;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(3.0, std::atof(argv[1])) : 15.0;
    BenchServer server;
    if (!server.start()) return 1;
    const std::string folderA = soundcheck::makeTempFolder("zelm-bench-a");
    const std::string folderB = soundcheck::makeTempFolder("zelm-bench-b");
    soundcheck::writeWav(folderA + "/capture.wav", clicks(static_cast<std::size_t>(seconds * 10 / 3) + 1));

    VoiceEvents events{};
    events.onConnectStatusChanged = onStatus;
    voice_initClientLib(&events, nullptr, 0, nullptr, "");
    char* identity = nullptr;
    voice_createIdentity(&identity);
    const VoiceHandlerId a = connect(server, identity, "Bench-A");
    const VoiceHandlerId b = connect(server, identity, "Bench-B");
    voice_freeMemory(identity);
    if (established != 2) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }

    const double playbackStart = timed([&] { voice_openPlaybackDevice(b, "file", folderB.c_str()); });
    const double captureStart = timed([&] { voice_openCaptureDevice(a, "file", folderA.c_str()); });
    voice_activateCaptureDevice(a);
    const double idle = cpuShare(2);
    setInput(a, true);
    const double both = cpuShare(seconds);
    setInput(a, false);
    std::this_thread::sleep_for(milliseconds(300));
    voice_closePlaybackDevice(b);
    setInput(a, true);
    const double sending = cpuShare(seconds / 3);
    setInput(a, false);
    voice_closeCaptureDevice(a);

    const std::vector<double> found =
        latencies(soundcheck::readWav(folderB + "/playback.wav"), captureStart, playbackStart);
    voice_destroyClientLib();
    server.stop();
    std::system(("rm -rf " + folderA + " " + folderB).c_str());
    if (found.size() < 5) {
        std::fprintf(stderr, "only %zu clicks arrived\n", found.size());
        return 1;
    }
    std::printf("mouth-to-ear over %zu clicks: median %.1f ms, 95th percentile %.1f ms\n", found.size(),
                percentile(found, 0.5), percentile(found, 0.95));
    std::printf("CPU of one core: idle devices %.2f%%, transmitting stream %.2f%%, receiving stream %.2f%%\n",
                idle * 100, (sending - idle) * 100, (both - sending) * 100);
    return 0;
}
