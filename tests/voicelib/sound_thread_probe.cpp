// Starts the voice library on the sound server's mode, as the client does,
// and a thread that stands in for an audio callback, raised by its id from
// another (as PortAudio's streams are); prints the lines logged about these
// sound threads, one a line, then the callback's policy as it sees it
// itself, and last how the thread that called the library runs. Ends once
// that many of the library's threads (the first argument; 2, the playback
// and the capture thread, when none) and the callback's have said how they
// run (exit 0), or after 10 s (exit 1). Tests run it as a user of their
// choice.
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reporter.h"
#include "sound_thread_priority.h"
#include "voice_lib.h"

namespace {

std::mutex mutex;
std::condition_variable logged;
std::vector<std::string> lines;

void onLog(const char* message, int, VoiceHandlerId) {
    if (std::strncmp(message, "sound thread of ", 16) != 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(message);
    logged.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t threads = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2;
    VoiceEvents events{};
    events.onLibraryLogMessage = onLog;
    if (voice_initClientLib(&events, nullptr, 0, nullptr, "") != VOICE_OK) return 2;
    char* mode = nullptr;
    voice_getDefaultPlayBackMode(&mode);  // starts the sound server's mode
    voice_freeMemory(mode);
    bool all = false;
    {
        const voicelib::Reporter log(0, events);
        voicelib::SoundThreadRaiser raiser(log, "the probe's callback");
        std::thread callback([&] {
            raiser.arrive();
            std::unique_lock<std::mutex> lock(mutex);
            all = logged.wait_for(lock, std::chrono::seconds(10), [threads] { return lines.size() >= threads + 1; });
            for (const std::string& line : lines) std::printf("%s\n", line.c_str());
            const bool roundRobin = sched_getscheduler(0) == SCHED_RR;
            std::printf("the probe's callback itself: %s\n", roundRobin ? "SCHED_RR" : "not SCHED_RR");
        });
        callback.join();
        // Only the sound threads: never the thread that called the library.
        std::printf("calling thread: %s\n", sched_getscheduler(0) == SCHED_OTHER ? "SCHED_OTHER" : "real-time");
    }
    voice_destroyClientLib();
    return all ? 0 : 1;
}
