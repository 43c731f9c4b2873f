// What an idle client costs: three radios connected, nobody talking, the
// file sound mode; the client's share of a core over 30 s, its resident
// memory and its threads. Beside it, for the memory, a bare window of the
// toolkit with the same controls (zelm_bare_window). Then the same client
// in the sound server's mode, on a PulseAudio and on a PipeWire started
// here: the client's share and the sound server's (all its processes), and
// how many of the client's threads have real-time priority then (its sound
// threads ask for it: SCHED_RR directly as root, through rtkit as a desktop
// user).
//
//   zelm_idle_bench [seconds]   (default 30; needs Xvfb and scripts/voice-server)
//
// Both programs run as children in folders of their own, each on an Xvfb
// display of its own; all are ended by their PIDs.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "child_process.h"
#include "child_usage.h"
#include "own_x_server.h"
#include "platform/realtime.h"
#include "pulse_server.h"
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

// A process's threads of real-time priority, as the kernel has them now.
struct RealtimeThreads {
    int count = 0, of = 0;
    int priority = 0;  // the highest among them
    const char* policy = "SCHED_OTHER";
};
RealtimeThreads ReadRealtimeThreads(pid_t pid) {
    RealtimeThreads threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const char* policy = nullptr;
        const int priority = platform::realtimePriority(std::atoi(task.path().filename().c_str()), &policy);
        ++threads.of;
        if (priority == 0)
            continue;
        ++threads.count;
        threads.priority = std::max(threads.priority, priority);
        threads.policy = policy;
    }
    return threads;
}

// Starts the client connecting its three radios to the server at port;
// -1 (with a line on stderr) when they did not all connect.
pid_t StartIdleClient(unsigned port, const std::string& folder, const std::string& display,
                      std::vector<std::string> env) {
    env.push_back("XDG_RUNTIME_DIR=" + folder);
    env.push_back("XDG_CONFIG_HOME=" + folder + "/config");
    env.push_back("DISPLAY=" + display);
    const pid_t client = StartProcess(ZELM_CLIENT,
                                      {"-c", "-s", "127.0.0.1", "-p", std::to_string(port), "-n", "Idle", "-w",
                                       "bench"},
                                      folder, env);
    for (int i = 0; i < 300 && ConnectionsTo(port) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ConnectionsTo(port) < 3) {
        std::fprintf(stderr, "the client did not connect its three radios\n");
        EndChild(client);
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // connection set-up settles
    return client;
}

// The idle client in the sound server's mode, and the server's share of a
// core (all its processes) beside the client's.
bool MeasureOnSoundServer(SoundServerKind kind, unsigned port, const std::string& display, double seconds) {
    PulseServer sound(kind);
    // As on a desktop, the server suspends the devices nobody uses after
    // 5 s (PipeWire's session manager does so of its own).
    std::vector<std::string> modules = {"module-null-sink sink_name=speakers", sound.NullSource("mic")};
    if (kind == SoundServerKind::PulseAudio)
        modules.push_back("module-suspend-on-idle");
    if (!sound.Start(modules) ||
        sound.Pactl({"set-default-sink", "speakers"}) != 0 || sound.Pactl({"set-default-source", "mic"}) != 0) {
        std::fprintf(stderr, "%s cannot start\n", SoundServerName(kind));
        return false;
    }
    const std::string folder = MakeTempFolder();
    const pid_t client = StartIdleClient(port, folder, display, {});
    if (client < 0)
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(6));  // what rests is suspended
    std::vector<double> serverStart;
    for (pid_t pid : sound.Pids())
        serverStart.push_back(ReadUsage(pid).cpuSeconds);
    const auto began = std::chrono::steady_clock::now();
    const double clientShare = WatchCpuShare(client, seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    double serverSeconds = 0;
    for (std::size_t i = 0; i < sound.Pids().size(); ++i)
        serverSeconds += ReadUsage(sound.Pids()[i]).cpuSeconds - serverStart[i];
    const RealtimeThreads realtime = ReadRealtimeThreads(client);
    EndChild(client);
    std::system(("rm -rf " + folder).c_str());
    const double serverShare = serverSeconds / wall;
    std::printf("idle client on %s, three radios connected, %.0f s: client %.2f%%, sound server %.2f%%, together "
                "%.2f%% of a core\n",
                SoundServerName(kind), seconds, clientShare * 100, serverShare * 100,
                (clientShare + serverShare) * 100);
    std::printf("real-time priority, idle client on %s: %d of its %d threads", SoundServerName(kind), realtime.count,
                realtime.of);
    if (realtime.count > 0)
        std::printf(" (%s %d)", realtime.policy, realtime.priority);
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 30.0;
    BenchServer server;
    if (!server.start())
        return 1;
    // Each program on a display of its own: one started where another was
    // just killed comes up smaller than it would on a desktop.
    const std::string bareFolder = MakeTempFolder();
    OwnXServer bareDisplay;
    if (bareDisplay.display().empty())
        return 1;
    const pid_t bare = StartProcess(ZELM_BARE_WINDOW, {}, bareFolder,
                                    {"XDG_CONFIG_HOME=" + bareFolder, "DISPLAY=" + bareDisplay.display()});
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ChildUsage window;
    const double windowShare = WatchCpuShare(bare, std::min(seconds, 10.0), &window);
    EndChild(bare);

    const std::string folder = MakeTempFolder();
    OwnXServer clientDisplay;
    if (clientDisplay.display().empty())
        return 1;
    soundcheck::writeWav(folder + "/capture.wav", std::vector<int16_t>(48000, 0));
    const pid_t client = StartIdleClient(server.port(), folder, clientDisplay.display(), {"ZELM_AUDIO_DIR=" + folder});
    if (client < 0)
        return 1;
    ChildUsage idle;
    const double idleShare = WatchCpuShare(client, seconds, &idle);
    EndChild(client);
    std::system(("rm -rf " + folder + " " + bareFolder).c_str());

    std::printf("idle client, three radios connected, %.0f s: %.2f%% of a core, %ld MB resident (%ld MB its own), "
                "%d threads\n",
                seconds, idleShare * 100, idle.residentKb / 1024, idle.anonymousKb / 1024, idle.threads);
    std::printf("bare window with the same controls: %.2f%% of a core, %ld MB resident (%ld MB its own), %d threads\n",
                windowShare * 100, window.residentKb / 1024, window.anonymousKb / 1024, window.threads);
    std::printf("memory: %.2f x the bare window resident, %.2f x its own\n",
                static_cast<double>(idle.residentKb) / static_cast<double>(window.residentKb),
                static_cast<double>(idle.anonymousKb) / static_cast<double>(window.anonymousKb));
    std::fflush(stdout);
    unsetenv("ZELM_AUDIO_DIR");
    for (SoundServerKind kind : {SoundServerKind::PulseAudio, SoundServerKind::PipeWire})
        MeasureOnSoundServer(kind, server.port(), clientDisplay.display(), seconds);
    server.stop();
    return 0;
}
