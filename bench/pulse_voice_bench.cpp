// Mouth-to-ear latency through the sound server's mode ("PulseAudio"),
// against a PulseAudio started here and a local mumble-server:
//
//   zelm_pulse_voice_bench [seconds] [pipewire]
//   (default 15 s against PulseAudio; needs scripts/voice-server)
//
// One two-channel null sink is both ends: clicks played into its left
// channel are what client A's microphone (a source reading that channel of
// the sink's monitor) hears, and client B plays what it receives into its
// right channel. The sink's monitor is recorded whole, so both channels
// share one clock: the latency runs from a click in the left channel to its
// arrival in the right one, through A's capture stream, Opus, the server,
// B's jitter buffer and B's playback stream.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "pulse_server.h"
#include "sound_check.h"
#include "voice_measure.h"

using namespace voicemeasure;

namespace {

constexpr double kClickThreshold = 3000;
constexpr int kClickPeriod = kRate * 3 / 10;  // a click every 300 ms

// The two channels of a raw 16-bit stereo recording.
bool readStereo(const std::string& path, std::vector<int16_t>& left, std::vector<int16_t>& right) {
    std::ifstream in(path, std::ios::binary);
    int16_t frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        left.push_back(frame[0]);
        right.push_back(frame[1]);
    }
    return !left.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(3.0, std::atof(argv[1])) : 15.0;
    const bool pipewire = argc > 2 && std::string(argv[2]) == "pipewire";
    PulseServer sound(pipewire ? SoundServerKind::PipeWire : SoundServerKind::PulseAudio);
    if (!sound.Start({"module-null-sink sink_name=bench channels=2 channel_map=front-left,front-right",
                      "module-remap-sink sink_name=mouth master=bench channels=1 channel_map=mono "
                      "master_channel_map=front-left remix=no",
                      "module-remap-sink sink_name=ear master=bench channels=1 channel_map=mono "
                      "master_channel_map=front-right remix=no",
                      "module-remap-source source_name=mouthmic master=bench.monitor channels=1 channel_map=mono "
                      "master_channel_map=front-left remix=no"})) {
        std::fprintf(stderr, "%s cannot start\n", SoundServerName(pipewire ? SoundServerKind::PipeWire
                                                                          : SoundServerKind::PulseAudio));
        return 1;
    }
    BenchServer server;
    if (!server.start()) return 1;
    const std::string folder = sound.Folder();
    soundcheck::writeWav(folder + "/clicks.wav", clicks(static_cast<std::size_t>(seconds * 10 / 3) + 1, kClickPeriod));

    startLibrary();
    char* identity = nullptr;
    voice_createIdentity(&identity);
    const VoiceHandlerId a = connect(server, server.port(), identity, "Bench-A");
    const VoiceHandlerId b = connect(server, server.port(), identity, "Bench-B");
    voice_freeMemory(identity);
    if (a == 0 || b == 0 || voice_openPlaybackDevice(b, "PulseAudio", "ear") != VOICE_OK ||
        voice_openCaptureDevice(a, "PulseAudio", "mouthmic") != VOICE_OK) {
        std::fprintf(stderr, "could not connect or open the devices\n");
        return 1;
    }
    voice_activateCaptureDevice(a);
    setInput(a, true);
    const pid_t recorder = StartProcess("/usr/bin/parec",
                                        {"-d", "bench.monitor", "--raw", "--format=s16le", "--rate=48000",
                                         "--channels=2", "--latency-msec=10", folder + "/heard.raw"},
                                        folder, {});
    const pid_t player = StartProcess("/usr/bin/paplay", {"-d", "mouth", folder + "/clicks.wav"}, folder, {});
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    WaitForExit(player, 0);
    WaitForExit(recorder, 0);
    setInput(a, false);
    voice_closeCaptureDevice(a);
    voice_closePlaybackDevice(b);
    voice_destroyClientLib();
    server.stop();

    std::vector<int16_t> mouth, ear;
    if (!readStereo(folder + "/heard.raw", mouth, ear)) {
        std::fprintf(stderr, "nothing recorded\n");
        return 1;
    }
    const auto spoken = std::find_if(mouth.begin(), mouth.end(), [](int16_t s) { return std::abs(s) >= kClickThreshold; });
    std::vector<double> found;
    for (const Arrival& arrival : arrivals(ear, static_cast<double>(spoken - mouth.begin()) / kRate, 0.0, kClickPeriod))
        { found.push_back(arrival.latency * 1000); fprintf(stderr, "LAT %.1f %.1f\n", arrival.heard, arrival.latency * 1000); }
    if (spoken == mouth.end() || found.size() < 5) {
        std::fprintf(stderr, "only %zu clicks arrived\n", found.size());
        return 1;
    }
    std::printf("mouth-to-ear through %s over %zu clicks: median %.1f ms, 95th percentile %.1f ms\n",
                pipewire ? "PipeWire" : "PulseAudio", found.size(), percentile(found, 0.5), percentile(found, 0.95));
    std::printf("underruns: %u\n", underruns());
    return 0;
}
