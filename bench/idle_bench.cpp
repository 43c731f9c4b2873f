// What an idle client costs: three radios connected, nobody talking, the
// file sound mode; the client's share of a core over 30 s, its resident
// memory and its threads. Beside it, for the memory, a bare window of the
// toolkit with the same controls (zelm_bare_window).
//
//   zelm_idle_bench [seconds]   (default 30; needs DISPLAY and scripts/voice-server)
//
// Both programs run as children in folders of their own; they are ended by
// their PIDs.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "child_process.h"
#include "sound_check.h"

namespace {

struct Usage {
    double cpuSeconds = 0;
    long residentKb = 0;
    int threads = 0;
};

Usage Read(pid_t pid) {
    Usage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    usage.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            usage.residentKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0)
            usage.threads = std::atoi(line.c_str() + 8);
    }
    return usage;
}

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

struct Measured {
    double cpuShare = 0;
    Usage end;
};

Measured Watch(pid_t pid, double seconds) {
    const Usage start = Read(pid);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Measured m;
    m.end = Read(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    m.cpuShare = (m.end.cpuSeconds - start.cpuSeconds) / wall;
    return m;
}

void End(pid_t pid) {
    kill(pid, SIGKILL);
    WaitForExit(pid, 5000);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 30.0;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs DISPLAY (an X server, Xvfb will do)\n");
        return 1;
    }
    BenchServer server;
    if (!server.start())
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
        End(client);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // connection set-up settles
    const Measured idle = Watch(client, seconds);
    End(client);
    server.stop();

    const std::string bareFolder = MakeTempFolder();
    const pid_t bare = StartProcess(ZELM_BARE_WINDOW, {}, bareFolder, {"XDG_CONFIG_HOME=" + bareFolder});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Measured window = Watch(bare, std::min(seconds, 10.0));
    End(bare);
    std::system(("rm -rf " + folder + " " + bareFolder).c_str());

    std::printf("idle client, three radios connected, %.0f s: %.2f%% of a core, %ld MB resident, %d threads\n",
                seconds, idle.cpuShare * 100, idle.end.residentKb / 1024, idle.end.threads);
    std::printf("bare window with the same controls: %.2f%% of a core, %ld MB resident, %d threads\n",
                window.cpuShare * 100, window.end.residentKb / 1024, window.end.threads);
    std::printf("memory: %.2f x the bare window\n",
                static_cast<double>(idle.end.residentKb) / static_cast<double>(window.end.residentKb));
    return 0;
}
