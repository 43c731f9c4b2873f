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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio_format.h"
#include "encoder_plan.h"
#include "jitter_buffer.h"
#include "sound_check.h"
#include "voice_measure.h"

namespace {

using namespace voicemeasure;
using std::chrono::milliseconds;

constexpr int kClickPeriod = kRate * 3 / 10;  // a click every 300 ms
// mumble-server's default limit per client, which the bench server keeps.
constexpr uint32_t kServerBandwidth = 72000;

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(3.0, std::atof(argv[1])) : 15.0;
    BenchServer server;
    if (!server.start()) return 1;
    Pair pair;
    if (!connectPair(server, server.port(), kClickPeriod, pair))
        return 1;
    const VoiceHandlerId a = pair.talker, b = pair.listener;
    const double captureStart = pair.captureStart, playbackStart = pair.playbackStart;
    const std::string folderA = pair.folderA, folderB = pair.folderB;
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

    std::vector<double> found;
    for (const Arrival& arrival :
         arrivals(soundcheck::readWav(folderB + "/playback.wav"), captureStart, playbackStart, kClickPeriod))
        found.push_back(arrival.latency * 1000);
    voice_destroyClientLib();
    server.stop();
    std::system(("rm -rf " + folderA + " " + folderB).c_str());
    if (found.size() < 5) {
        std::fprintf(stderr, "only %zu clicks arrived\n", found.size());
        return 1;
    }
    std::printf("mouth-to-ear over %zu clicks: median %.1f ms, 95th percentile %.1f ms\n", found.size(),
                percentile(found, 0.5), percentile(found, 0.95));
    // Where the time goes: filling a packet is fixed by the encoder's plan;
    // the rest is shared by the server's relay, the jitter buffer and the
    // playback block, whose bounds are the library's.
    const int packetMs = voicelib::planEncoder(kServerBandwidth).framesPerPacket * voicelib::kBlockMilliseconds;
    std::printf("breakdown at the median: %d ms filling a packet; %.1f ms shared by the server's relay, the jitter "
                "buffer and the playback block (at most %d ms)\n",
                packetMs, percentile(found, 0.5) - packetMs, voicelib::kBlockMilliseconds);
    std::printf("CPU of one core: idle devices %.2f%%, transmitting stream %.2f%%, receiving stream %.2f%%\n",
                idle * 100, (sending - idle) * 100, (both - sending) * 100);
    return 0;
}
