// Voice through loss: a talker on the server's side of an emulated internet
// path (two network namespaces joined by TUN devices; 20 ms each way, +-5 ms
// of jitter) and two listeners on the far side, one with its voice over UDP
// ("auto"), one held to the TCP tunnel ("tcp"), hearing the same clicks (one
// every 250 ms) side by side. Packets from the server to the listeners are
// dropped: none, 2, 5 and 10 % at random, and 5 % in bursts of 4 on
// average. Per row and listener: mouth-to-ear median, 95th percentile and
// worst, clicks missing, and clicks on time (within the same listener's
// no-loss 95th percentile plus 15 ms). Then, with minutes given, a long run
// at 5 % loss: does the UDP listener's delay grow?
//
//   zelm_loss_bench [seconds per row] [minutes of the long run]
//   (defaults 60 and 0; root, since it makes network namespaces)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "emulated_path.h"
#include "sound_check.h"
#include "voice_measure.h"

namespace {

using namespace voicemeasure;

constexpr int kPeriod = kRate / 4;  // a click every 250 ms
constexpr double kEdgeSeconds = 0.1;
constexpr double kOnTimeMarginMs = 15;

struct Row {
    Row(const char* name, double loss, double meanBurst) : name(name), loss(loss), meanBurst(meanBurst) {}
    const char* name;
    double loss, meanBurst;
    double from = 0, to = 0;  // the talk
};

struct Listener {
    Listener(const char* name, const char* transport) : name(name), transport(transport) {}
    const char* name;
    const char* transport;
    VoiceHandlerId handler = 0;
    std::string folder;
    double playbackStart = 0;
    std::vector<Arrival> found;
};

struct Figures {
    double median = 0, p95 = 0, worst = 0;
    std::vector<double> latencies;
    std::size_t sent = 0, missing = 0;
};

// The clicks spoken well inside [from, to], and which of them arrived.
Figures measure(const std::vector<Arrival>& found, double captureStart, double from, double to) {
    Figures f;
    std::vector<long> heard;
    for (const Arrival& a : found) heard.push_back(a.click);
    std::sort(heard.begin(), heard.end());
    for (long k = std::lround((from - captureStart) * kRate / kPeriod) - 1;; ++k) {
        const double spoken = captureStart + static_cast<double>(k) * kPeriod / kRate;
        if (spoken > to - kEdgeSeconds) break;
        if (spoken < from + kEdgeSeconds) continue;
        ++f.sent;
        if (!std::binary_search(heard.begin(), heard.end(), k)) ++f.missing;
    }
    for (const Arrival& a : found) {
        const double spoken = captureStart + static_cast<double>(a.click) * kPeriod / kRate;
        if (spoken >= from + kEdgeSeconds && spoken <= to - kEdgeSeconds) f.latencies.push_back(a.latency * 1000);
    }
    f.median = percentile(f.latencies, 0.5);
    f.p95 = percentile(f.latencies, 0.95);
    f.worst = f.latencies.empty() ? 0 : *std::max_element(f.latencies.begin(), f.latencies.end());
    return f;
}

void talk(VoiceHandlerId talker, double seconds, double& from, double& to) {
    from = timed([&] { setInput(talker, true); });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    to = timed([&] { setInput(talker, false); });
    // The tail plays out, and the next row's loss does not reach this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

}  // namespace

int main(int argc, char** argv) {
    const double rowSeconds = argc > 1 ? std::max(10.0, std::atof(argv[1])) : 60.0;
    const double longMinutes = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 0.0;
    EmulatedPath path;
    if (!path.start(20, 5)) return 1;
    BenchServer server;
    if (!path.serverSide() || !server.start(EmulatedPath::kServerAddress)) return 1;

    const std::string talkerFolder = soundcheck::makeTempFolder("zelm-loss-a");
    soundcheck::writeWav(talkerFolder + "/capture.wav", clicks(10, kPeriod));
    startLibrary(true);
    char* identity = nullptr;
    voice_createIdentity(&identity);
    const VoiceHandlerId talker = connect(server, server.port(), identity, "Loss-Talker");
    Listener listeners[] = {{"UDP", "auto"}, {"TCP tunnel", "tcp"}};
    path.clientSide();
    for (Listener& l : listeners) {
        l.handler = connect(server, server.port(), identity, l.transport[0] == 'a' ? "Loss-UDP" : "Loss-TCP",
                            l.transport);
        l.folder = soundcheck::makeTempFolder("zelm-loss-b");
    }
    voice_freeMemory(identity);
    if (talker == 0 || listeners[0].handler == 0 || listeners[1].handler == 0) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }
    for (Listener& l : listeners) {
        l.playbackStart = timed([&] { voice_openPlaybackDevice(l.handler, "file", l.folder.c_str()); });
    }
    const double captureStart = timed([&] { voice_openCaptureDevice(talker, "file", talkerFolder.c_str()); });
    voice_activateCaptureDevice(talker);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the UDP listener's first pings

    Row rows[] = {{"0 %", 0, 1}, {"2 % random", 0.02, 1}, {"5 % random", 0.05, 1},
                  {"10 % random", 0.10, 1}, {"5 % in bursts (mean 4)", 0.05, 4}};
    for (Row& row : rows) {
        path.setLoss(row.loss, row.meanBurst);
        talk(talker, rowSeconds, row.from, row.to);
    }
    // The long run: 9 s on, 1 s off, at 5 % random loss.
    std::vector<std::pair<double, double>> longTalks;
    const double longStart = now();
    path.setLoss(0.05, 1);
    while (longMinutes > 0 && now() - longStart < longMinutes * 60) {
        double from = 0, to = 0;
        from = timed([&] { setInput(talker, true); });
        std::this_thread::sleep_for(std::chrono::seconds(9));
        to = timed([&] { setInput(talker, false); });
        longTalks.push_back({from, to});
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    path.setLoss(0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (Listener& l : listeners) {
        voice_closePlaybackDevice(l.handler);
        l.found = arrivals(soundcheck::readWav(l.folder + "/playback.wav"), captureStart, l.playbackStart, kPeriod);
    }
    voice_closeCaptureDevice(talker);
    voice_destroyClientLib();
    path.serverSide();
    server.stop();
    std::system(("rm -rf " + talkerFolder + " " + listeners[0].folder + " " + listeners[1].folder).c_str());

    std::printf("loss bench: emulated path 20 ms each way, +-5 ms jitter, loss from the server to the listeners; "
                "%.0f s per row, a click every 250 ms\n", rowSeconds);
    std::printf("| loss server -> client | path | median | p95 | max | clicks missing | on time |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (Listener& l : listeners) {
        const double reference = measure(l.found, captureStart, rows[0].from, rows[0].to).p95;
        for (const Row& row : rows) {
            const Figures f = measure(l.found, captureStart, row.from, row.to);
            const auto onTime = std::count_if(f.latencies.begin(), f.latencies.end(),
                                              [&](double ms) { return ms <= reference + kOnTimeMarginMs; });
            std::printf("| %s | %s | %.0f ms | %.0f ms | %.0f ms | %zu/%zu | %.0f %% |\n", row.name, l.name,
                        f.median, f.p95, f.worst, f.missing, f.sent,
                        f.sent ? 100.0 * static_cast<double>(onTime) / static_cast<double>(f.sent) : 0.0);
        }
    }
    if (!longTalks.empty()) {
        // The first and the last minute of the long run, for the UDP listener.
        const Listener& l = listeners[0];
        std::vector<double> first, last;
        const double end = longTalks.back().second;
        for (const auto& span : longTalks) {
            const Figures f = measure(l.found, captureStart, span.first, span.second);
            if (span.second <= longStart + 60) first.insert(first.end(), f.latencies.begin(), f.latencies.end());
            if (span.first >= end - 60) last.insert(last.end(), f.latencies.begin(), f.latencies.end());
        }
        std::printf("long run at 5 %% random loss, UDP, %.0f min: first minute median %.1f ms p95 %.1f ms, "
                    "last minute median %.1f ms p95 %.1f ms\n",
                    longMinutes, percentile(first, 0.5), percentile(first, 0.95), percentile(last, 0.5),
                    percentile(last, 0.95));
    }
    return 0;
}
