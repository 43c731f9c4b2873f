/*
 * Reads a child's processor time, memory and thread count from /proc; WatchCpuShare samples these
 * before and after a sleep, EndChild kills a child and waits for it, and HaveDisplay checks for an
 * X display.
 */
#include "child_usage.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"

ChildUsage ReadUsage(pid_t pid) {
    ChildUsage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stoul(field);
    // e.g. 250 ticks at 100 per second is 2.5 s.
    usage.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            usage.residentKb = std::atol(line.c_str() + 6);
        if (line.rfind("RssAnon:", 0) == 0)
            usage.anonymousKb = std::atol(line.c_str() + 8);
        if (line.rfind("Threads:", 0) == 0)
            usage.threads = std::atoi(line.c_str() + 8);
    }
    return usage;
}

double WatchCpuShare(pid_t pid, double seconds, ChildUsage* end) {
    const ChildUsage start = ReadUsage(pid);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const ChildUsage last = ReadUsage(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (end)
        *end = last;
    // e.g. 0.3 s of processor time over 10 s of wall time gives 0.03; several busy threads can
    // take it above 1.
    return (last.cpuSeconds - start.cpuSeconds) / wall;
}

void EndChild(pid_t pid) {
    kill(pid, SIGKILL);
    WaitForExit(pid, 5000);
}

bool HaveDisplay() {
    if (std::getenv("DISPLAY"))
        return true;
    std::fprintf(stderr, "needs DISPLAY (an X server, Xvfb will do)\n");
    return false;
}
