// Starts the voice library on the sound server's mode, as the client does,
// and prints the lines it logs about its sound threads, one a line. Ends
// once that many threads (the first argument; 2, the playback and the
// capture thread, when none) have said how they run (exit 0), or after 10 s
// (exit 1), and says how the thread that called the library runs. Tests
// run it as a user of their choice.
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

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
        std::unique_lock<std::mutex> lock(mutex);
        all = logged.wait_for(lock, std::chrono::seconds(10), [threads] { return lines.size() >= threads; });
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        // Only the sound threads: never the thread that called the library.
        std::printf("calling thread: %s\n", sched_getscheduler(0) == SCHED_OTHER ? "SCHED_OTHER" : "real-time");
    }
    voice_destroyClientLib();
    return all ? 0 : 1;
}
