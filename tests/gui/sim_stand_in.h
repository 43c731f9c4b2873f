#pragma once
// The simulator stand-in, talvex-sim, run in a client's session (its IPC
// folder) and driven through a pipe to its standard input, as a test drives
// the simulator. Stopped by its PID.

#include <cstdint>
#include <string>
#include <sys/types.h>

class SimStandIn {
public:
    SimStandIn() = default;
    SimStandIn(const SimStandIn&) = delete;
    SimStandIn& operator=(const SimStandIn&) = delete;
    ~SimStandIn() { Stop(); }

    // Starts it with `session` as its IPC folder and waits for "ready": it
    // then holds the simulator's lock and the control area.
    bool Start(const std::string& session);

    // Sends command lines (several may be given, one a line).
    void Send(const std::string& commands);

    // Waits up to `timeoutMs` for the client's status word to equal `word`.
    // The reply line, e.g. "status 0x00000003 ClientActive Connected", is
    // kept in lastReply.
    bool WaitStatus(uint32_t word, int timeoutMs);

    // Ends it by its PID, as a simulator that exits; its lock goes with it.
    void Stop();

    pid_t pid() const { return pid_; }
    std::string lastReply;

private:
    // The next line it prints, or "" when none comes within `timeoutMs`.
    std::string ReadLine(int timeoutMs);

    pid_t pid_ = -1;
    int toSim_ = -1, fromSim_ = -1;
    std::string pending_;  // read but not yet returned
};
