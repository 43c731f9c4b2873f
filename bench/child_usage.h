#pragma once
// What the benchmarks that run the client as a child read of it: processor
// time, resident memory and threads from /proc; and how they end it.

#include <sys/types.h>

struct ChildUsage {
    double cpuSeconds = 0;
    long residentKb = 0;   // VmRSS: with the pages of mapped files (fonts, icon caches) it touched
    long anonymousKb = 0;  // RssAnon: its own memory alone
    int threads = 0;
};

ChildUsage ReadUsage(pid_t pid);
// The child's share of a core over `seconds` from now, and its usage at the end.
double WatchCpuShare(pid_t pid, double seconds, ChildUsage* end = nullptr);
// Ends a child of ours by its PID and waits for it.
void EndChild(pid_t pid);
// True when DISPLAY is set; otherwise says so on stderr.
bool HaveDisplay();
