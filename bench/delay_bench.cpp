// Delay that must not grow: one station talks with pauses (9 s on, 1 s off)
// for a long run, heard by a listener behind a relay that holds back each
// piece of what the server sends by a random 0-60 ms, in order, as TCP does
// (the tests' jitter relay). Mouth-to-ear of clicks every 300 ms, median
// and 95th percentile over the first and the last five minutes, and the
// share of clicks that never arrived: a frame dropped as late, or trimmed,
// takes its click with it, so this is the share of audio dropped.
//
//   zelm_delay_bench [minutes]   (default 30; needs scripts/voice-server)
//
// Not accelerated: both sound files run at real-time pace, and a delay that
// grows with the hours comes from time itself (the clocks of sender and
// receiver, standing delay left in the jitter buffer), so a shorter run
// with more pauses would not show it. It costs a few percent of a core.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "jitter_relay.h"
#include "sound_check.h"
#include "voice_measure.h"

namespace {

using namespace voicemeasure;

constexpr int kPeriod = kRate * 3 / 10;  // a click every 300 ms
constexpr double kOnSeconds = 9, kOffSeconds = 1;
constexpr int kMaxDelayMs = 60;
constexpr double kWindowSeconds = 300;  // five minutes
// Clicks this close to a press or release may or may not be sent.
constexpr double kEdgeSeconds = 0.1;

struct Span {
    double from, to;
};

struct Figures {
    double median = 0, p95 = 0;
    std::size_t count = 0;
};

Figures Window(const std::vector<Arrival>& found, double from, double to, double captureStart) {
    std::vector<double> latencies;
    for (const Arrival& a : found) {
        const double spoken = captureStart + static_cast<double>(a.click) * kPeriod / kRate;
        if (spoken >= from && spoken < to)
            latencies.push_back(a.latency * 1000);
    }
    return Figures{percentile(latencies, 0.5), percentile(latencies, 0.95), latencies.size()};
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
    const double seconds = minutes * 60;
    BenchServer server;
    if (!server.start())
        return 1;
    JitterRelay relay;
    if (!relay.Start(server.port(), kMaxDelayMs)) {
        std::fprintf(stderr, "the relay could not start\n");
        return 1;
    }
    Pair pair;
    if (!connectPair(server, relay.port(), kPeriod, pair))
        return 1;
    const VoiceHandlerId a = pair.talker, b = pair.listener;
    const double captureStart = pair.captureStart, playbackStart = pair.playbackStart;
    const std::string folderA = pair.folderA, folderB = pair.folderB;

    std::vector<Span> talking;
    const double start = now();
    const double cpuStart = processCpuSeconds();
    while (now() - start < seconds) {
        const double on = timed([&] { setInput(a, true); });
        std::this_thread::sleep_for(std::chrono::duration<double>(kOnSeconds));
        const double off = timed([&] { setInput(a, false); });
        talking.push_back({on, off});
        std::this_thread::sleep_for(std::chrono::duration<double>(kOffSeconds));
    }
    const double cpu = (processCpuSeconds() - cpuStart) / (now() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    voice_closePlaybackDevice(b);
    voice_closeCaptureDevice(a);

    const std::vector<Arrival> found =
        arrivals(soundcheck::readWav(folderB + "/playback.wav"), captureStart, playbackStart, kPeriod);
    voice_destroyClientLib();
    server.stop();
    std::system(("rm -rf " + folderA + " " + folderB).c_str());

    // Clicks spoken well inside a transmission, and which of them arrived.
    std::vector<long> sent;
    for (const Span& s : talking) {
        for (long k = std::lround((s.from - captureStart) * kRate / kPeriod) - 1;; ++k) {
            const double spoken = captureStart + static_cast<double>(k) * kPeriod / kRate;
            if (spoken > s.to - kEdgeSeconds)
                break;
            if (spoken >= s.from + kEdgeSeconds)
                sent.push_back(k);
        }
    }
    std::vector<long> heard;
    for (const Arrival& arrival : found)
        heard.push_back(arrival.click);
    std::sort(heard.begin(), heard.end());
    std::size_t lost = 0;
    for (long k : sent)
        lost += !std::binary_search(heard.begin(), heard.end(), k);

    const double end = start + seconds;
    const double window = std::min(kWindowSeconds, seconds / 2);
    const Figures first = Window(found, start, start + window, captureStart);
    const Figures last = Window(found, end - window, end, captureStart);
    std::printf("delay bench: %.0f min, %.0f s on / %.0f s off, relay 0-%d ms per piece\n", minutes, kOnSeconds,
                kOffSeconds, kMaxDelayMs);
    std::printf("first %.1f min: median %.1f ms, 95th percentile %.1f ms over %zu clicks\n", window / 60,
                first.median, first.p95, first.count);
    std::printf("last %.1f min: median %.1f ms, 95th percentile %.1f ms over %zu clicks\n", window / 60, last.median,
                last.p95, last.count);
    std::printf("clicks lost (audio dropped as late): %zu of %zu, %.2f%%\n", lost, sent.size(),
                sent.empty() ? 0.0 : 100.0 * static_cast<double>(lost) / static_cast<double>(sent.size()));
    std::printf("CPU of one core, talker and listener: %.2f%%\n", cpu * 100);
    return 0;
}
