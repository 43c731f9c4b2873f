// What an idle client costs: three radios connected, nobody talking, the
// file sound mode; the client's share of a core over 30 s, its resident
// memory and its threads. Beside it, for the memory, a bare window of the
// toolkit with the same controls (zelm_bare_window).
//
//   zelm_idle_bench [seconds]   (default 30; needs DISPLAY and scripts/voice-server)
//
// Both programs run as children in folders of their own; they are ended by
// their PIDs.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "child_process.h"
#include "child_usage.h"
#include "sound_check.h"

namespace {

// Connections established to the server's three ports, from any process here.
int ConnectionsTo(unsigned port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    int count = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const unsigned remotePort = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
        count += state == "01" && remotePort >= port && remotePort <= port + 2;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 30.0;
    BenchServer server;
    if (!HaveDisplay() || !server.start())
        return 1;
    const std::string folder = MakeTempFolder();
    soundcheck::writeWav(folder + "/capture.wav", std::vector<int16_t>(48000, 0));
    const pid_t client = StartProcess(ZELM_CLIENT,
                                      {"-c", "-s", "127.0.0.1", "-p", std::to_string(server.port()), "-n", "Idle",
                                       "-w", "bench"},
                                      folder,
                                      {"XDG_RUNTIME_DIR=" + folder, "ZELM_AUDIO_DIR=" + folder,
                                       "XDG_CONFIG_HOME=" + folder + "/config"});
    for (int i = 0; i < 300 && ConnectionsTo(server.port()) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ConnectionsTo(server.port()) < 3) {
        std::fprintf(stderr, "the client did not connect its three radios\n");
        EndChild(client);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // connection set-up settles
    ChildUsage idle;
    const double idleShare = WatchCpuShare(client, seconds, &idle);
    EndChild(client);
    server.stop();

    const std::string bareFolder = MakeTempFolder();
    const pid_t bare = StartProcess(ZELM_BARE_WINDOW, {}, bareFolder, {"XDG_CONFIG_HOME=" + bareFolder});
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ChildUsage window;
    const double windowShare = WatchCpuShare(bare, std::min(seconds, 10.0), &window);
    EndChild(bare);
    std::system(("rm -rf " + folder + " " + bareFolder).c_str());

    std::printf("idle client, three radios connected, %.0f s: %.2f%% of a core, %ld MB resident (%ld MB its own), "
                "%d threads\n",
                seconds, idleShare * 100, idle.residentKb / 1024, idle.anonymousKb / 1024, idle.threads);
    std::printf("bare window with the same controls: %.2f%% of a core, %ld MB resident (%ld MB its own), %d threads\n",
                windowShare * 100, window.residentKb / 1024, window.anonymousKb / 1024, window.threads);
    std::printf("memory: %.2f x the bare window resident, %.2f x its own\n",
                static_cast<double>(idle.residentKb) / static_cast<double>(window.residentKb),
                static_cast<double>(idle.anonymousKb) / static_cast<double>(window.anonymousKb));
    return 0;
}
