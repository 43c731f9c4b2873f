// Starts the voice library on the sound server's mode, as the client does,
// and prints the lines it logs about its sound threads, one a line. Ends
// once both the playback and the capture thread have said how they run
// (exit 0), or after 10 s (exit 1). Tests run it as a user of their choice.
#include <chrono>
#include <condition_variable>
#include <cstdio>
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

int main() {
    VoiceEvents events{};
    events.onLibraryLogMessage = onLog;
    if (voice_initClientLib(&events, nullptr, 0, nullptr, "") != VOICE_OK) return 2;
    char* mode = nullptr;
    voice_getDefaultPlayBackMode(&mode);  // starts the sound server's mode
    voice_freeMemory(mode);
    bool both = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        both = logged.wait_for(lock, std::chrono::seconds(10), [] { return lines.size() >= 2; });
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    }
    voice_destroyClientLib();
    return both ? 0 : 1;
}
