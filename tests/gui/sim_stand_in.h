#pragma once
// The simulator stand-in, talvex-sim, run in a client's session (its IPC
// folder) and driven through a pipe to its standard input, as a test drives
// the simulator. Stopped by its PID. Either the native one, on the IPC
// folder's files, or talvex-sim.exe under Wine, on Windows named objects.

#include "line_child.h"

#include <cstdint>
#include <string>
#include <vector>

class SimStandIn {
public:
    // Starts the native one with `session` as its IPC folder and waits for
    // "ready": it then holds the simulator's lock and the control area.
    bool Start(const std::string& session);
    // Starts `program` with `args` and `env` instead (talvex-sim.exe under
    // `wine`), waiting up to `readyMs` for "ready".
    bool Start(const std::string& session, const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, int readyMs);

    // Sends command lines (several may be given, one a line).
    void Send(const std::string& commands) { child_.Send(commands); }

    // Returns once every command sent so far has been carried out.
    bool Sync();

    // Waits up to `timeoutMs` for the client's status word to equal `word`.
    // The reply line, e.g. "status 0x00000003 ClientActive Connected", is
    // kept in lastReply.
    bool WaitStatus(uint32_t word, int timeoutMs);

    // Ends it by its PID, as a simulator that exits; its lock goes with it.
    void Stop() { child_.Stop(); }

    pid_t pid() const { return child_.pid(); }
    std::string lastReply;

private:
    LineChild child_;
};
