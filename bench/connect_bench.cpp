// How long the three radio connections take: time from voice_startConnection
// to status 4, radio after radio as the client connects them, on a local
// mumble-server started for the run. Prints the median of several runs.
//
//   zelm_connect_bench [runs]   (default 9; needs scripts/voice-server)

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench_server.h"
#include "voice_lib.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by onStatus and connectThree and guarded by mutex; outcome changes only under it.
std::mutex mutex;
std::condition_variable changed;
// Set before each connection, so statuses from an earlier radio's handler are ignored.
VoiceHandlerId watched = 0;
int outcome = -1;  // 4, or 0 on failure

void onStatus(VoiceHandlerId handler, int status, unsigned) {
    // Only final statuses count, and only the first for the watched handler, so a later disconnect
    // cannot overwrite a success.
    if (status != VOICE_STATUS_ESTABLISHED && status != VOICE_STATUS_DISCONNECTED) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (handler == watched && outcome < 0) outcome = status;
    // Notifies even for other handlers; the waiter's predicate rechecks outcome.
    changed.notify_all();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the upper middle for even counts: of four sorted values, index 2. Needs a non-empty
    // list; main checks totals, which grows with each radios list.
    return values[values.size() / 2];
}

// One run: the three connections one after another; milliseconds each, or
// an empty list on failure.
std::vector<double> connectThree(unsigned port, const std::string& password) {
    VoiceEvents events{};
    events.onConnectStatusChanged = onStatus;
    std::vector<double> times;
    if (voice_initClientLib(&events, nullptr, 0, nullptr, "") != VOICE_OK) return times;
    char* identity = nullptr;
    voice_createIdentity(&identity);
    const char* suffixes[] = {"-UHF", "-VHF", "-GRD"};
    for (unsigned radio = 0; radio < 3; ++radio) {
        VoiceHandlerId handler = 0;
        voice_spawnNewServerConnectionHandler(0, &handler);
        {
            std::lock_guard<std::mutex> lock(mutex);
            watched = handler;
            outcome = -1;
        }
        const std::string nick = std::string("Bench") + suffixes[radio];
        const auto started = Clock::now();
        // Radio i goes to port+i, so UHF, VHF and GUARD use the server's three consecutive ports.
        if (voice_startConnection(handler, identity, "127.0.0.1", port + radio, nick.c_str(), nullptr, "",
                                  password.c_str()) != VOICE_OK) {
            break;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // Waits up to 20 s; on timeout outcome stays -1, which is not established, so the run
        // fails.
        changed.wait_for(lock, std::chrono::seconds(20), [] { return outcome >= 0; });
        if (outcome != VOICE_STATUS_ESTABLISHED) break;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    voice_freeMemory(identity);
    voice_destroyClientLib();
    // A run that connected only one or two radios counts as failed.
    if (times.size() != 3) times.clear();
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    // At least one run: an argument of 0 or non-numeric text gives 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    BenchServer server;
    if (!server.start()) return 1;
    const unsigned port = server.port();
    std::vector<double> totals, radios[3];
    for (int run = 0; run < runs; ++run) {
        const std::vector<double> times = connectThree(port, server.password());
        if (times.empty()) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            continue;
        }
        for (int i = 0; i < 3; ++i) radios[i].push_back(times[i]);
        totals.push_back(times[0] + times[1] + times[2]);
    }
    server.stop();
    if (totals.empty()) return 1;
    std::printf("%zu runs; median ms to status 4: UHF %.1f, VHF %.1f, GUARD %.1f; all three %.1f\n", totals.size(),
                median(radios[0]), median(radios[1]), median(radios[2]), median(totals));
    // Medians of the successful runs are printed even when some failed, but the exit code is then
    // 1.
    return totals.size() == static_cast<std::size_t>(runs) ? 0 : 1;
}
