// zelm-bridge: runs inside the simulator's Wine prefix and mirrors the
// simulator's named mutex and shared areas into the client's IPC folder.

#include "bridge.h"
#include "platform/ipc_folder.h"
#include "say.h"

#include <atomic>
#include <cstring>
#include <string>
#include <windows.h>

namespace {

constexpr DWORD kProbePeriodMs = 250;
constexpr DWORD kCopyPeriodMs = 10;

// This is atomic because the console handler runs on a thread of its own, apart from the main
// loop.
std::atomic<bool> endAsked{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
    endAsked = true;  // the main loop ends within one period
    // TRUE marks the event handled, so the process is not ended at once. The loop then returns
    // normally, and the bridge's destructors release the lock and mappings.
    return TRUE;
}

int Usage(FILE* out, int code) {
    std::fputs("usage: zelm-bridge.exe [--dir FOLDER] [--copy]\n"
               "Run inside the simulator's Wine prefix. While the simulator runs, holds its\n"
               "lock in the client's IPC folder (FOLDER, else $XDG_RUNTIME_DIR, else /dev/shm)\n"
               "and mirrors its control area and the client's status word there. Started\n"
               "before the simulator, it shares the areas' pages with it (zero-copy);\n"
               "otherwise, or with --copy, it copies them every 10 ms. Ends on Ctrl-C, or\n"
               "when the file zelm-bridge.quit appears in FOLDER.\n",
               out);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    bool copyOnly = false;
    for (int i = 1; i < argc; ++i) {
        // If --dir has no value after it, it falls through to the usage error, code 2.
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (std::strcmp(argv[i], "--copy") == 0)
            copyOnly = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Usage(stdout, 0);
        else
            return Usage(stderr, 2);
    }
    if (folder.empty())
        folder = platform::IpcFolder();

    bridge::Bridge link(folder, copyOnly);
    if (!link.ready()) {
        bridge::Complain("cannot reach " + folder + " from here: this bridge runs under Wine only");
        return 1;
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    bridge::Say("watching " + folder + (copyOnly ? " (copying only)" : ""));
    // A start of 0 makes the first pass probe at once.
    ULONGLONG nextProbe = 0;
    while (!endAsked) {
        const ULONGLONG now = ::GetTickCount64();
        // The quit file is looked for only at probe time, so noticing it takes up to one probe
        // period.
        if (now >= nextProbe) {
            if (link.QuitRequested())
                break;
            link.Probe();
            nextProbe = now + kProbePeriodMs;
        }
        // Copy does nothing unless copying. The sleep then stretches to the probe period, so an
        // idle bridge wakes four times a second.
        link.Copy();
        ::Sleep(link.copying() ? kCopyPeriodMs : kProbePeriodMs);
    }
    bridge::Say("ending");
    // Returning runs the bridge's destructor, which unlocks the lock file and closes every
    // mapping.
    return 0;
}
