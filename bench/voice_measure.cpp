/*
 * Helpers behind the voice benchmarks, built on the voice library's C API with process-wide state
 * in an anonymous namespace. The status handler counts established connections under a mutex and
 * condition variable, so a connect can block until a connection comes up; the log handler parses
 * the library's lines into counters of underruns and queue growths and keeps its sound-thread
 * priority lines for later reports. connectPair writes a looped click file, starts the library,
 * connects a talker and a listener and opens their file devices, timing each open. arrivals then
 * scans the written playback for click onsets and maps each back to the capture's click train,
 * while percentile, cpuShare and the timing helpers serve the measurements.
 */
#include "voice_measure.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "sound_check.h"

namespace voicemeasure {

namespace {

using Clock = std::chrono::steady_clock;

// 48000 / 200 = 240 samples.
constexpr int kClickLength = kRate / 200;  // 5 ms
// Samples whose magnitude is below this count as quiet; clicks are written at amplitude 16000.
constexpr double kClickThreshold = 3000;

std::mutex mutex;
std::condition_variable changed;
// connect waits for this to rise above the value it read before starting, whichever handler raised
// it.
int established = 0;
// Updated from the log callback and read by the accessors without taking a lock.
std::atomic<unsigned> dryRuns{0};
std::atomic<unsigned> queueGrowths{0};
std::atomic<int> longestQueue{0};
std::mutex priorityMutex;
std::vector<std::string> priorityLines;  // "sound thread of ...", as the library said them

void onStatus(VoiceHandlerId, int status, unsigned) {
    std::lock_guard<std::mutex> lock(mutex);
    if (status == VOICE_STATUS_ESTABLISHED)
        ++established;
    changed.notify_all();
}

}  // namespace

void startLibrary(bool showPaths, void (*onCaptured)(VoiceHandlerId, short*, int, int, int*)) {
    VoiceEvents events{};
    events.onConnectStatusChanged = onStatus;
    events.onCapturedVoiceData = onCaptured;
    // Static so that the lambda below, which captures nothing and so converts to the plain
    // function pointer VoiceEvents takes, can still read it.
    static bool show = false;
    show = showPaths;
    events.onLibraryLogMessage = [](const char* message, int, VoiceHandlerId handler) {
        unsigned count = 0;
        // The count may sit anywhere in the message, e.g. a line containing "ran dry 3" adds 3.
        if (const char* dry = std::strstr(message, "ran dry "); dry && std::sscanf(dry, "ran dry %u", &count) == 1)
            dryRuns += count;
        int queue = 0;
        if (const char* grown = std::strstr(message, "queue grows to ");
            grown && std::sscanf(grown, "queue grows to %d", &queue) == 1) {
            ++queueGrowths;
            // Keeps the largest queue length seen in any message.
            longestQueue.store(std::max(longestQueue.load(), queue));
        }
        // 16 is the length of the prefix, so only lines that begin with it are kept.
        if (std::strncmp(message, "sound thread of ", 16) == 0) {
            std::lock_guard<std::mutex> lock(priorityMutex);
            priorityLines.emplace_back(message);
        }
        // Messages without a handler (0) are never printed.
        if (show && handler != 0 && std::strstr(message, "voice path"))
            std::printf("handler %llu: %s\n", static_cast<unsigned long long>(handler), message);
    };
    voice_initClientLib(&events, nullptr, 0, nullptr, "");
}

unsigned underruns() {
    return dryRuns.load();
}

unsigned playbackQueueGrowths() {
    return queueGrowths.load();
}

int longestPlaybackQueue() {
    return longestQueue.load();
}

std::string soundThreadPriority() {
    std::lock_guard<std::mutex> lock(priorityMutex);
    if (priorityLines.empty())
        return "no sound thread asked for it";
    // granted counts lines lacking the refusal text; three lines with one refused give "2 of 3
    // sound threads; " followed by the refused line.
    std::size_t granted = 0;
    const std::string* refusal = nullptr;
    for (const std::string& line : priorityLines) {
        const bool refused = line.find(": no real-time priority") != std::string::npos;
        granted += !refused;
        if (refused && !refusal)
            refusal = &line;
    }
    return std::to_string(granted) + " of " + std::to_string(priorityLines.size()) + " sound threads; " +
           (refusal ? *refusal : priorityLines.front());
}

VoiceHandlerId connect(const BenchServer& server, unsigned port, const char* identity, const char* nick,
                       const char* transport) {
    VoiceHandlerId handler = 0;
    voice_spawnNewServerConnectionHandler(0, &handler);
    voice_setConnectionConfigValue(handler, "voice_transport", transport);
    std::unique_lock<std::mutex> lock(mutex);
    const int before = established;
    voice_startConnection(handler, identity, server.host().c_str(), port, nick, nullptr, "", server.password().c_str());
    // The lock is held from before startConnection, so a status change cannot be missed; after 20
    // s without a new establishment the handler is not returned and 0 is.
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return established > before; }))
        return 0;
    return handler;
}

bool connectPair(const BenchServer& server, unsigned listenerPort, int period, Pair& pair) {
    pair.folderA = soundcheck::makeTempFolder("zelm-bench-a");
    pair.folderB = soundcheck::makeTempFolder("zelm-bench-b");
    // Ten clicks, looped by the file sound mode: a short file loads at once,
    // so the capture's start is known to the millisecond.
    soundcheck::writeWav(pair.folderA + "/capture.wav", clicks(10, period));
    // connectPair starts the library itself, with no path lines and no capture handler.
    startLibrary();
    char* identity = nullptr;
    voice_createIdentity(&identity);
    // The talker always uses the server's own port; only the listener takes listenerPort, which
    // may be a relay's.
    pair.talker = connect(server, server.port(), identity, "Bench-A");
    pair.listener = connect(server, listenerPort, identity, "Bench-B");
    voice_freeMemory(identity);
    if (pair.talker == 0 || pair.listener == 0) {
        std::fprintf(stderr, "could not connect\n");
        return false;
    }
    // Each start is the middle of its open call, so its error is at most half that call's
    // duration.
    pair.playbackStart = timed([&] { voice_openPlaybackDevice(pair.listener, "file", pair.folderB.c_str()); });
    pair.captureStart = timed([&] { voice_openCaptureDevice(pair.talker, "file", pair.folderA.c_str()); });
    voice_activateCaptureDevice(pair.talker);
    return true;
}

void setInput(VoiceHandlerId handler, bool active) {
    voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_INPUT_DEACTIVATED, active ? 0 : 1);
    voice_flushClientSelfUpdates(handler, nullptr);
}

double now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double timedCall(void (*call)(void*), void* context) {
    const double before = now();
    call(context);
    // Takes the midpoint: before 10.000 and after 10.004 give 10.002.
    return before + (now() - before) / 2;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time, seconds and microseconds summed separately.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpuShare(double seconds) {
    const double start = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Counts every thread of the process: 0.3 s of CPU over 2 s gives 0.15, 15% of one core.
    return (processCpuSeconds() - start) / seconds;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Index floor(p·(n−1)) with no interpolation: n = 21 and p = 0.95 give index 19; the vector is
    // taken by value so the caller's order stays.
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

std::vector<int16_t> clicks(std::size_t count, int period) {
    // Each click sits at the start of its period; the rest is zero.
    std::vector<int16_t> samples(count * static_cast<std::size_t>(period), 0);
    const auto click = soundcheck::tone(2000, static_cast<double>(kClickLength) / kRate, 16000);
    for (std::size_t k = 0; k < count; ++k)
        std::copy(click.begin(), click.end(), samples.begin() + static_cast<long>(k * period));
    return samples;
}

std::vector<Arrival> arrivals(const std::vector<int16_t>& played, double captureStart, double playbackStart,
                              int period) {
    const double periodSeconds = static_cast<double>(period) / kRate;
    std::vector<Arrival> found;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (std::abs(played[i]) < kClickThreshold) {
            ++quiet;
            continue;
        }
        // A loud sample counts as an onset only after more than 4800 quiet samples (100 ms), so
        // samples inside one click never give a second arrival.
        if (quiet > kRate / 10) {
            Arrival a;
            a.heard = playbackStart + static_cast<double>(i) / kRate;
            // Reduces the time since capture start modulo one period: 0.95 s with a 0.3 s period
            // gives 0.05 s latency and click round(0.9 / 0.3) = 3; any latency of a period or more
            // folds back below one period.
            a.latency = std::fmod(a.heard - captureStart, periodSeconds);
            a.click = std::lround((a.heard - a.latency - captureStart) / periodSeconds);
            found.push_back(a);
        }
        // Any loud sample resets the count, so the next onset needs a fresh quiet stretch.
        quiet = 0;
    }
    return found;
}

}  // namespace voicemeasure
