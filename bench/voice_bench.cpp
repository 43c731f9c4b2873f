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
#include "voice_measures.h"
#include "sound_check.h"
#include "voice_lib.h"

namespace {

using namespace measures;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(3.0, std::atof(argv[1])) : 15.0;
    BenchServer server;
    if (!server.start()) return 1;
    const std::string folderA = soundcheck::makeTempFolder("zelm-bench-a");
    const std::string folderB = soundcheck::makeTempFolder("zelm-bench-b");
    soundcheck::writeWav(folderA + "/capture.wav", clicks(static_cast<std::size_t>(seconds * 10 / 3) + 1));

    VoiceHandlerId a = 0, b = 0;
    if (!connectPair(server, a, b)) {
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
