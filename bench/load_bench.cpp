// What the client costs while its three radios each receive a talker in the
// simulator's 3D world with every effect on ("loudness", "quick", fuzz 15;
// talkers about 30 nm away, so static and drop-outs are in): its share of
// a core. The simulator is the stand-in, talvex-sim, in the client's
// session; each talker is a voice library of its own (a child of this
// program) that opens the channel of its frequency and talks throughout.
//
//   zelm_load_bench [seconds]   (default 30; needs DISPLAY and scripts/voice-server)
//
// Every child is ended by its PID.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "child_process.h"
#include "child_usage.h"
#include "sound_check.h"
#include "voice_measure.h"

namespace {

using namespace voicemeasure;

constexpr double kFeetPerNm = 6076.12;
constexpr int kRangeNm = 30;

struct Talker {
    const char* nick;  // peer name and the radio's suffix
    const char* peer;
    unsigned portOffset;
    const char* channel;
    double hertz;
};
const Talker kTalkers[] = {{"UTALK-UHF", "UTALK", 0, "251000", 700},
                           {"VTALK-VHF", "VTALK", 1, "124000", 900},
                           {"GTALK-GRD", "GTALK", 2, "243000", 1100}};

// Child mode: connect, open the frequency's channel, talk for `seconds`.
int Talk(unsigned port, const char* nick, const char* channel, const std::string& folder, double seconds) {
    startLibrary();
    char* identity = nullptr;
    voice_createIdentity(&identity);
    BenchServer unused;
    const VoiceHandlerId handler = connect(unused, port, identity, nick);
    voice_freeMemory(identity);
    if (handler == 0)
        return 1;
    voice_setChannelVariableAsString(handler, 0, VOICE_CHANNEL_NAME, channel);
    voice_flushChannelCreation(handler, 0, nullptr);
    voice_openCaptureDevice(handler, "file", folder.c_str());
    voice_activateCaptureDevice(handler);
    setInput(handler, true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    setInput(handler, false);
    voice_destroyClientLib();
    return 0;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "talk")
        return Talk(static_cast<unsigned>(std::atoi(argv[2])), argv[3], argv[4], argv[5], std::atof(argv[6]));
    const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 30.0;
    BenchServer server;
    if (!HaveDisplay() || !server.start())
        return 1;
    const double talkSeconds = seconds + 40;
    std::vector<pid_t> talkers;
    std::vector<std::string> folders;
    for (const Talker& t : kTalkers) {
        const std::string folder = MakeTempFolder();
        folders.push_back(folder);
        soundcheck::writeWav(folder + "/capture.wav", soundcheck::tone(t.hertz, 2.0, 9000));
        talkers.push_back(StartProcess(SelfPath(),
                                       {"talk", std::to_string(server.port() + t.portOffset), t.nick, t.channel,
                                        folder, std::to_string(talkSeconds)},
                                       folder, {}));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // connected, channels open

    const std::string folder = MakeTempFolder();
    folders.push_back(folder);
    soundcheck::writeWav(folder + "/capture.wav", std::vector<int16_t>(48000, 0));
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + folder, "ZELM_AUDIO_DIR=" + folder,
                                          "XDG_CONFIG_HOME=" + folder + "/config"};
    int toSim = -1, fromSim = -1;
    const pid_t sim = StartPipedProcess(TALVEX_SIM, {"-"}, folder, env, toSim, fromSim);
    std::string script = "server 127.0.0.1\nword bench\ncallsign LOAD\nfreq uhf 251000\nfreq vhf 124000\n"
                         "freq guard 243000\nvolume uhf 1304\nvolume vhf 1304\nvolume guard 1304\n"
                         "receiver uhf 1\nreceiver vhf 1\nreceiver guard 1\nintercom 1304\npeers 4\n"
                         "peer 0 LOAD 1000 0 3\n";
    for (int i = 0; i < 3; ++i)
        script += "peer " + std::to_string(i + 1) + " " + kTalkers[i].peer + " 1000 " +
                  std::to_string(static_cast<long>(kRangeNm * kFeetPerNm)) + " 3\n";
    script += "world 1\ncontrol 1\n";
    (void)!write(toSim, script.data(), script.size());
    const pid_t client = StartProcess(ZELM_CLIENT,
                                      {"-p", std::to_string(server.port()), "-L", "-q", "-f", "15"}, folder, env);
    // The client looks for the simulator every 5 s, then connects and tunes.
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const double share = WatchCpuShare(client, seconds);
    // What the client played meanwhile: radio voice, not silence.
    const std::vector<int16_t> played = soundcheck::readWav(folder + "/playback.wav");
    const double level =
        played.size() > 48000 ? soundcheck::rms(played, played.size() - 48000, 48000) : 0.0;

    EndChild(client);
    close(toSim);
    close(fromSim);
    EndChild(sim);
    for (pid_t t : talkers)
        EndChild(t);
    server.stop();
    for (const std::string& f : folders)
        std::system(("rm -rf " + f).c_str());
    std::printf("three radios receiving in the 3D world, every effect, %.0f s: %.2f%% of a core "
                "(played RMS %.0f over its last second)\n",
                seconds, share * 100, level);
    return level > 100 ? 0 : 1;
}
