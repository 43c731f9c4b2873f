// A thousand connects and disconnects (under ASan) against the real server
// leave nothing behind: no file descriptor, no thread, no leaked memory.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "event_log.h"
#include "server_fixture.h"
#include "voice_lib.h"

namespace {

// Leaks are what the run under ASan is for; the plain build repeats a few.
#ifdef __SANITIZE_ADDRESS__
constexpr int kCycles = 1000;
#else
constexpr int kCycles = 100;
#endif

// Entries of a /proc/self folder: open descriptors or threads.
int entriesOf(const char* folder) {
    DIR* dir = opendir(folder);
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - (std::string(folder) == "/proc/self/fd" ? 1 : 0);  // opendir's own
}

}  // namespace

TEST_F(ServerTest, ConnectCyclesLeaveNoDescriptorOrThreadBehind) {
    // One handler kept over every cycle, as a radio reconnects, and one made
    // and destroyed each cycle.
    const VoiceHandlerId kept = spawn();
    const auto cycle = [&](VoiceHandlerId handler) {
        EventLog::instance().clear();
        start(handler, "Viper-UHF");
        EXPECT_EQ(outcome(handler), 0);
        EXPECT_EQ(voice_stopConnection(handler, ""), ok);
        EXPECT_EQ(EventLog::instance().waitForStatus(handler, VOICE_STATUS_DISCONNECTED), 0);
    };
    const auto both = [&] {
        cycle(kept);
        const VoiceHandlerId fresh = spawn();
        cycle(fresh);
        EXPECT_EQ(voice_destroyServerConnectionHandler(fresh), ok);
    };
    both();  // whatever the first connection sets up once
    const int fdsBefore = entriesOf("/proc/self/fd");
    const int threadsBefore = entriesOf("/proc/self/task");
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycles / 2 && !HasFailure(); ++i) both();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The last connection's thread ends just after its status 0.
    for (int i = 0; i < 200 && entriesOf("/proc/self/task") > threadsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int fdsAfter = entriesOf("/proc/self/fd");
    const int threadsAfter = entriesOf("/proc/self/task");
    std::printf("%d connect cycles in %.1f s: descriptors %d before, %d after; threads %d before, %d after\n",
                kCycles, seconds, fdsBefore, fdsAfter, threadsBefore, threadsAfter);
    EXPECT_EQ(fdsAfter, fdsBefore);
    EXPECT_EQ(threadsAfter, threadsBefore);
}
