// Voice through the sound server's mode ("PulseAudio", or with native
// PipeWire's own streams, "PipeWire"), against a sound server started here
// and a local mumble-server:
//
//   zelm_pulse_voice_bench [seconds] [pipewire [native]] [busy] [stalls]
//   (default 60 s against PulseAudio; busy: two processes spin on the cores
//   while the three talkers talk; stalls: meanwhile the whole machine stalls
//   for 23 ms every 20 s, from 15 s on, as a loaded host's does now and then
//   (root); needs scripts/voice-server)
//
// Beside its figures it says whether the library's sound threads got
// real-time priority, and how: SCHED_RR directly (root), or through rtkit
// (a desktop user, as in scripts/bench's BENCH_USER=1 rows).
//
// 1. Mouth to ear with three talkers. One two-channel null sink is both
//    ends: clicks played into its left channel are what the talkers'
//    microphone (a source reading that channel of the sink's monitor)
//    hears, and the listener plays what it receives into its right
//    channel. The sink's monitor is recorded whole, so both channels share
//    one clock: the latency runs from a click in the left channel to its
//    arrival in the right one, through the capture stream, Opus, the
//    server, the listener's jitter buffers and its playback stream. (The
//    microphone hears the monitor as the sink renders, which is the sink's
//    hold, a few ms, before it plays: this figure leaves that hold out.)
//    The median of the first and of the last 10 s show whether the delay
//    steps up. The listener's playback stream reports its underruns as it
//    closes. Meanwhile a real-time probe counts the machine's own stalls
//    (a virtual machine's host can stop every thread at once): a stream
//    runs dry in a stall longer than its queue, whatever the client does.
// 2. The receive path alone. A talker in the file sound mode (its clicks
//    on our own clock) holds its key; the listener plays through the sound
//    server, and a second listener writes the same transmission in the
//    file sound mode. The recording of the sink's monitor knows when each
//    of its samples was played, so both are timed from the click's place
//    in the talker's file: what the sound server's playback costs over the
//    file's. Each playback renders a block at a time on a clock of its own,
//    so a packet waits up to a block for the next one by their phase: the
//    talker's file is opened again for each of several rounds, at another
//    phase to both.
// 3. Waking the listener's playback. The talker in the file sound mode
//    presses its key 5 ms before a click and lets go after it, so the
//    click is in the transmission's first packet. While another talker
//    keeps the listener's stream busy, and while nothing keeps it (it is
//    corked between transmissions): the difference of the medians is what
//    waking costs a transmission's start.
// 4. Waking the microphone. The talkers' microphone hears clicks again,
//    and one talker transmits now and then, at every phase of the clicks:
//    how long after its click the first click of each transmission is
//    heard, in turns while a talker in a channel of its own keeps the
//    microphone running and while nobody does (it is corked by the press).
//    The difference of the medians is what waking costs a transmission's
//    start. (Key press to first block sent is no measure of it: a running
//    microphone's first block holds sound from before the press.)

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "pulse_server.h"
#include "sound_check.h"
#include "timed_recording.h"
#include "voice_measure.h"

using namespace voicemeasure;

namespace {

using std::chrono::milliseconds;

constexpr double kClickThreshold = 3000;
constexpr int kClickPeriod = kRate * 3 / 10;  // a click every 300 ms
constexpr double kPeriodSeconds = static_cast<double>(kClickPeriod) / kRate;
constexpr int kWakeRounds = 12;

// Records the bench sink's monitor, both channels on one clock.
bool record(TimedRecording& recording) {
    if (recording.start("bench.monitor")) return true;
    std::fprintf(stderr, "cannot record the bench sink\n");
    return false;
}

// Seconds into a recording at which its mouth channel's first click was
// played; negative when there is none.
double firstClickSpoken(const TimedRecording& recording) {
    const std::vector<int16_t>& mouth = recording.left();
    const auto spoken = std::find_if(mouth.begin(), mouth.end(), [](int16_t s) { return std::abs(s) >= kClickThreshold; });
    return spoken == mouth.end() ? -1 : static_cast<double>(spoken - mouth.begin()) / kRate;
}

// Processes that keep both cores busy, ended by their PIDs.
struct BusyCores {
    std::vector<pid_t> pids;
    void start() {
        for (int i = 0; i < 2; ++i) {
            const pid_t pid = fork();
            if (pid == 0)
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            pids.push_back(pid);
        }
    }
    ~BusyCores() {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Lone stalls of the whole machine, as a loaded host's: a thread of the
// highest real-time priority on each core spins for 23 ms at once, every
// 20 s from 15 s on, so that nothing else runs meanwhile. A stream that
// runs dry at such a stall should not keep a longer queue for it.
class MachineStalls {
public:
    void start() {
        const auto first = std::chrono::steady_clock::now() + kFirst;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned core = 0; core < cores; ++core) threads_.emplace_back([this, core, first] { run(core, first); });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        woken_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }
    ~MachineStalls() { stop(); }
    // Without real-time scheduling (not root) the spinning threads stall
    // nothing.
    bool realTime() const { return realTime_.load(); }
    int made() const { return made_.load(); }

private:
    static constexpr milliseconds kFirst{15000}, kPeriod{20000}, kLength{23};

    void run(unsigned core, std::chrono::steady_clock::time_point due) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(core, &cpus);
        pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus);
        sched_param priority{};
        priority.sched_priority = sched_get_priority_max(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0) realTime_.store(false);
        for (;; due += kPeriod) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (woken_.wait_until(lock, due, [this] { return stop_; })) return;
            }
            while (std::chrono::steady_clock::now() < due + kLength) {
            }
            if (core == 0) ++made_;
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stop_ = false;
    std::atomic<bool> realTime_{true};
    std::atomic<int> made_{0};
};

// How late a real-time thread of the highest priority wakes from a sleep of
// 1 ms: nothing on the machine can hold it up, only the machine itself (a
// virtual machine whose host runs something else). A sound stream whose
// margin is shorter than such a stall runs dry whatever it does.
class StallProbe {
public:
    void start() {
        thread_ = std::thread([this] {
            sched_param priority{};
            priority.sched_priority = sched_get_priority_max(SCHED_FIFO);
            realTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
            auto due = std::chrono::steady_clock::now();
            while (!stop_.load()) {
                due += milliseconds(1);
                std::this_thread::sleep_until(due);
                const auto now = std::chrono::steady_clock::now();
                const double late = std::chrono::duration<double, std::milli>(now - due).count();
                worst_ = std::max(worst_, late);
                over5_ += late > 5;
                over10_ += late > 10;
                if (late > 100) due = now;  // suspended: start afresh
            }
        });
    }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    ~StallProbe() { stop(); }
    // Without real-time scheduling (not root) the probe is held up by the
    // machine's other threads too.
    bool realTime() const { return realTime_; }
    double worst() const { return worst_; }
    int over5() const { return over5_; }
    int over10() const { return over10_; }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool realTime_ = false;
    double worst_ = 0;
    int over5_ = 0, over10_ = 0;
};

void printStalls(const char* when, const StallProbe& stalls) {
    std::printf("machine stalls %s (%s waking every 1 ms): %d late by over 5 ms, %d over 10 ms, worst %.1f ms\n",
                when, stalls.realTime() ? "a real-time thread" : "an ordinary thread, no real-time here",
                stalls.over5(), stalls.over10(), stalls.worst());
}

double median(const std::vector<double>& values) {
    return percentile(values, 0.5);
}

// Section 2: rounds of the talker's clicks, its file opened afresh for
// each; how long after its click each was heard through the sound server
// (its recording's timing within `spread`) and in the file sound mode.
struct ReceivePaths {
    std::vector<double> server, file;
    double spread = 0;
};
ReceivePaths receivePaths(VoiceHandlerId talker, const std::string& talkerFolder, VoiceHandlerId fileListener,
                          const std::string& fileEarFolder) {
    ReceivePaths paths;
    TimedRecording received;
    if (!record(received)) return paths;
    const double fileEarStart = timed([&] { voice_openPlaybackDevice(fileListener, "file", fileEarFolder.c_str()); });
    std::vector<double> starts;  // of the talker's file in each round
    for (int round = 0; round < 6; ++round) {
        starts.push_back(timed([&] { voice_openCaptureDevice(talker, "file", talkerFolder.c_str()); }));
        voice_activateCaptureDevice(talker);
        setInput(talker, true);
        std::this_thread::sleep_for(milliseconds(2400 + 37 * round));
        setInput(talker, false);
        std::this_thread::sleep_for(milliseconds(300));
        voice_closeCaptureDevice(talker);
    }
    received.stop();
    voice_closePlaybackDevice(fileListener);
    paths.spread = received.timingSpread();
    // Each click against the file of the round it was heard in.
    const auto latencies = [&](const std::vector<int16_t>& heard, double heardStart, std::vector<double>& into) {
        for (const Arrival& arrival : arrivals(heard, 0.0, heardStart, kClickPeriod)) {
            const auto after = std::upper_bound(starts.begin(), starts.end(), arrival.heard);
            if (after == starts.begin()) continue;
            into.push_back(std::fmod(arrival.heard - *(after - 1), kPeriodSeconds) * 1000);
        }
    };
    latencies(received.right(), received.firstSampleAt(), paths.server);
    latencies(soundcheck::readWav(fileEarFolder + "/playback.wav"), fileEarStart, paths.file);
    return paths;
}

// Section 3: transmissions, each sent with a click in its first packet,
// from the click after `from` on; when each was spoken.
std::vector<double> sendFirstClicks(VoiceHandlerId talker, double captureStart, double from) {
    std::vector<double> spoken;
    long k = std::lround((from - captureStart) / kPeriodSeconds) + 2;
    for (int round = 0; round < kWakeRounds; ++round, k += 4) {
        const double click = captureStart + static_cast<double>(k) * kPeriodSeconds;
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(click - 0.005))));
        setInput(talker, true);
        std::this_thread::sleep_for(milliseconds(150));
        setInput(talker, false);
        spoken.push_back(click);
    }
    return spoken;
}

// The latency of each click heard in a recording after the spoken click
// nearest before it (or up to 0.5 s after, to show a recording that is
// not timed right); the clicks sent are 1.2 s apart.
std::vector<double> heardAfter(const TimedRecording& recording, const std::vector<double>& spoken) {
    std::vector<double> latencies;
    for (const Arrival& arrival : arrivals(recording.right(), 0.0, recording.firstSampleAt(), kClickPeriod)) {
        const auto after = std::upper_bound(spoken.begin(), spoken.end(), arrival.heard + 0.5);
        if (after == spoken.begin()) continue;
        latencies.push_back((arrival.heard - *(after - 1)) * 1000);
    }
    return latencies;
}

// Section 4: transmissions of the talker on the clicks' microphone, each
// about one click long and pressed at another phase of the clicks, in turns
// with the keeper's key held (the microphone runs) and not (it rests by the
// press); how long after its click the first click of each transmission was
// heard, in each case.
struct MicrophoneWakes {
    std::vector<double> running, resting;
};
MicrophoneWakes firstClicksHeard(VoiceHandlerId talker, VoiceHandlerId keeper) {
    MicrophoneWakes wakes;
    TimedRecording recording;
    if (!record(recording)) return wakes;
    std::vector<double> presses;
    for (int round = 0; round < 2 * kWakeRounds; ++round) {
        setInput(keeper, round % 2 == 0);
        std::this_thread::sleep_for(milliseconds(1100 + 37 * round));  // a microphone nobody uses rests by then
        presses.push_back(now());
        setInput(talker, true);
        std::this_thread::sleep_for(milliseconds(400));
        setInput(talker, false);
    }
    setInput(keeper, false);
    std::this_thread::sleep_for(milliseconds(500));
    recording.stop();
    const double firstSpoken = firstClickSpoken(recording);
    if (firstSpoken < 0) return wakes;
    const double start = recording.firstSampleAt();
    double lastHeard = 0;
    for (const Arrival& arrival : arrivals(recording.right(), start + firstSpoken, start, kClickPeriod)) {
        const bool first = arrival.heard - lastHeard > 0.6;
        lastHeard = arrival.heard;
        const auto after = std::upper_bound(presses.begin(), presses.end(), arrival.heard);
        if (!first || after == presses.begin()) continue;
        const bool running = (after - presses.begin() - 1) % 2 == 0;
        (running ? wakes.running : wakes.resting).push_back(arrival.latency * 1000);
    }
    return wakes;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(20.0, std::atof(argv[1])) : 60.0;
    bool pipewire = false, native = false, busy = false, stalling = false;
    for (int i = 2; i < argc; ++i) {
        pipewire = pipewire || std::string(argv[i]) == "pipewire";
        native = native || std::string(argv[i]) == "native";
        busy = busy || std::string(argv[i]) == "busy";
        stalling = stalling || std::string(argv[i]) == "stalls";
    }
    const char* const mode = pipewire && native ? "PipeWire" : "PulseAudio";
    const SoundServerKind kind = pipewire ? SoundServerKind::PipeWire : SoundServerKind::PulseAudio;
    PulseServer sound(kind);
    if (!sound.Start({"module-null-sink sink_name=bench channels=2 channel_map=front-left,front-right",
                      "module-remap-sink sink_name=mouth master=bench channels=1 channel_map=mono "
                      "master_channel_map=front-left remix=no",
                      "module-remap-sink sink_name=ear master=bench channels=1 channel_map=mono "
                      "master_channel_map=front-right remix=no",
                      "module-remap-source source_name=mouthmic master=bench.monitor channels=1 channel_map=mono "
                      "master_channel_map=front-left remix=no"})) {
        std::fprintf(stderr, "%s cannot start\n", SoundServerName(kind));
        return 1;
    }
    BenchServer server;
    if (!server.start()) return 1;
    const std::string folder = sound.Folder();
    soundcheck::writeWav(folder + "/clicks.wav", clicks(static_cast<std::size_t>(seconds * 10 / 3) + 1, kClickPeriod));
    const std::string talkerFolder = soundcheck::makeTempFolder("zelm-bench-t");
    const std::string keeperFolder = soundcheck::makeTempFolder("zelm-bench-k");
    const std::string fileEarFolder = soundcheck::makeTempFolder("zelm-bench-f");
    soundcheck::writeWav(talkerFolder + "/capture.wav", clicks(10, kClickPeriod));
    soundcheck::writeWav(keeperFolder + "/capture.wav", std::vector<int16_t>(kRate, 0));

    startLibrary();
    char* identity = nullptr;
    voice_createIdentity(&identity);
    VoiceHandlerId talkers[3] = {};
    for (int i = 0; i < 3; ++i) talkers[i] = connect(server, server.port(), identity, ("Bench-A" + std::to_string(i)).c_str());
    const VoiceHandlerId listener = connect(server, server.port(), identity, "Bench-B");
    const VoiceHandlerId fileTalker = connect(server, server.port(), identity, "Bench-T");
    const VoiceHandlerId keeper = connect(server, server.port(), identity, "Bench-K");
    const VoiceHandlerId fileListener = connect(server, server.port(), identity, "Bench-F");
    voice_freeMemory(identity);
    bool opened = listener && fileTalker && keeper && fileListener &&
                  voice_openPlaybackDevice(listener, mode, "ear") == VOICE_OK;
    for (VoiceHandlerId talker : talkers) {
        opened = opened && talker && voice_openCaptureDevice(talker, mode, "mouthmic") == VOICE_OK &&
                 voice_activateCaptureDevice(talker) == VOICE_OK;
    }
    TimedRecording heard;
    if (!opened || !record(heard)) {
        std::fprintf(stderr, "could not connect or open the devices\n");
        return 1;
    }

    // 1. Three talkers, the key held throughout.
    for (VoiceHandlerId talker : talkers) setInput(talker, true);
    const pid_t player = StartProcess("/usr/bin/paplay", {"-d", "mouth", folder + "/clicks.wav"}, folder, {});
    StallProbe stalls;
    stalls.start();
    MachineStalls made;
    {
        BusyCores cores;
        if (busy) cores.start();
        if (stalling) made.start();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    made.stop();
    stalls.stop();
    WaitForExit(player, 0);
    heard.stop();
    for (VoiceHandlerId talker : talkers) setInput(talker, false);
    voice_closePlaybackDevice(listener);  // it reports its underruns
    const unsigned talkingUnderruns = underruns();
    const unsigned talkingGrowths = playbackQueueGrowths();

    // 2. The receive path alone, played into the sink itself as on a
    // desktop (a remap sink is a loopback of its own on PipeWire).
    voice_openPlaybackDevice(listener, mode, "bench");
    const ReceivePaths receive = receivePaths(fileTalker, talkerFolder, fileListener, fileEarFolder);
    voice_closePlaybackDevice(listener);
    const unsigned receiveUnderruns = underruns() - talkingUnderruns;
    const unsigned receiveGrowths = playbackQueueGrowths() - talkingGrowths;

    // 3. Waking the listener's playback.
    voice_openPlaybackDevice(listener, mode, "bench");
    const double captureStart = timed([&] { voice_openCaptureDevice(fileTalker, "file", talkerFolder.c_str()); });
    voice_activateCaptureDevice(fileTalker);
    voice_openCaptureDevice(keeper, "file", keeperFolder.c_str());
    voice_activateCaptureDevice(keeper);
    setInput(keeper, true);
    StallProbe wakingStalls;
    wakingStalls.start();
    std::vector<double> awakeClicks, restingClicks;
    double wakingSpread = 0;
    {
        TimedRecording waking;
        record(waking);
        std::this_thread::sleep_for(milliseconds(500));
        const std::vector<double> awake = sendFirstClicks(fileTalker, captureStart, now());
        setInput(keeper, false);
        std::this_thread::sleep_for(milliseconds(1000));
        const std::vector<double> resting = sendFirstClicks(fileTalker, captureStart, now());
        std::this_thread::sleep_for(milliseconds(600));
        waking.stop();
        wakingSpread = waking.timingSpread();
        for (double latency : heardAfter(waking, awake)) {
            if (std::abs(latency) < 500) awakeClicks.push_back(latency);
        }
        for (double latency : heardAfter(waking, resting)) {
            if (std::abs(latency) < 500) restingClicks.push_back(latency);
        }
    }
    wakingStalls.stop();
    voice_closePlaybackDevice(listener);
    const unsigned wakingUnderruns = underruns() - talkingUnderruns - receiveUnderruns;

    // 4. Waking the microphone, the listener's playback kept busy.
    voice_openPlaybackDevice(listener, mode, "ear");
    setInput(keeper, true);
    voice_setChannelVariableAsString(talkers[1], 0, VOICE_CHANNEL_NAME, "aside");
    voice_flushChannelCreation(talkers[1], 0, nullptr);  // the server moves it there: nobody hears it
    soundcheck::writeWav(folder + "/mic-clicks.wav", clicks(200, kClickPeriod));
    const pid_t micPlayer = StartProcess("/usr/bin/paplay", {"-d", "mouth", folder + "/mic-clicks.wav"}, folder, {});
    std::this_thread::sleep_for(milliseconds(1000));
    const MicrophoneWakes microphone = firstClicksHeard(talkers[0], talkers[1]);
    WaitForExit(micPlayer, 0);
    setInput(keeper, false);
    voice_closePlaybackDevice(listener);

    for (VoiceHandlerId handler : {talkers[0], talkers[1], talkers[2], fileTalker, keeper}) voice_closeCaptureDevice(handler);
    voice_destroyClientLib();
    server.stop();
    std::system(("rm -rf " + talkerFolder + " " + keeperFolder + " " + fileEarFolder).c_str());

    const double firstSpoken = firstClickSpoken(heard);
    std::vector<double> found, early, late;
    for (const Arrival& arrival : arrivals(heard.right(), firstSpoken, 0.0, kClickPeriod)) {
        found.push_back(arrival.latency * 1000);
        const double at = arrival.heard - firstSpoken;
        if (at < 10) early.push_back(arrival.latency * 1000);
        if (at > seconds - 12) late.push_back(arrival.latency * 1000);
    }
    if (firstSpoken < 0 || found.size() < 5) {
        std::fprintf(stderr, "only %zu clicks arrived\n", found.size());
        return 1;
    }
    const std::string through = std::string(SoundServerName(kind)) + (native ? "'s own streams" : "");
    const char* name = through.c_str();
    std::printf("mouth-to-ear through %s, three talkers%s%s, over %zu clicks: median %.1f ms, 95th percentile %.1f ms\n",
                name, busy ? " on busy cores" : "", stalling ? " through lone stalls" : "", found.size(),
                median(found), percentile(found, 0.95));
    if (stalling) {
        std::printf("lone stalls of the whole machine made while they talked: %d of 23 ms, 20 s apart%s\n",
                    made.made(), made.realTime() ? "" : " (no real-time here: they stalled nothing)");
    }
    std::printf("first 10 s: median %.1f ms; last 10 s: median %.1f ms\n", median(early), median(late));
    std::printf("underruns while they talked: %u; in the receive path's rounds: %u; while transmissions woke the "
                "stream: %u\n",
                talkingUnderruns, receiveUnderruns, wakingUnderruns);
    std::printf("playback queue: grew %u times while they talked, %u times in the receive path's rounds, to %d ms at "
                "the longest\n",
                talkingGrowths, receiveGrowths, longestPlaybackQueue());
    std::printf("real-time priority: %s\n", soundThreadPriority().c_str());
    printStalls("while they talked", stalls);
    printStalls("while transmissions woke the stream", wakingStalls);
    std::printf("receive path, a click in the talker's file to the ear: through %s median %.1f ms over %zu, in the "
                "file sound mode median %.1f ms over %zu (the recording timed within %.1f ms)\n",
                name, median(receive.server), receive.server.size(), median(receive.file), receive.file.size(),
                receive.spread * 1000);
    std::printf("the sound server's playback costs: %+.1f ms\n", median(receive.server) - median(receive.file));
    std::printf("transmission's first click, playback kept busy: median %.1f ms over %zu; corked between: median "
                "%.1f ms over %zu (the recording timed within %.1f ms)\n",
                median(awakeClicks), awakeClicks.size(), median(restingClicks), restingClicks.size(),
                wakingSpread * 1000);
    std::printf("waking the playback costs: %+.1f ms\n", median(restingClicks) - median(awakeClicks));
    std::printf("transmission's first click from the microphone, running: median %.1f ms over %zu; corked before the "
                "press: median %.1f ms over %zu\n",
                median(microphone.running), microphone.running.size(), median(microphone.resting),
                microphone.resting.size());
    std::printf("waking the microphone costs: %+.1f ms\n", median(microphone.resting) - median(microphone.running));
    return 0;
}
