#pragma once
// The simulator stand-in, talvex-sim, as a child process that the test talks
// to through its standard input and output. Stopped by its PID.

#include <string>
#include <sys/types.h>

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();  // ends it if the test did not
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts `program` in the current IPC folder and waits for its "ready".
    bool Start(const std::string& program);
    // Sends one command line.
    bool Send(const std::string& line);
    // The next line it prints, or "" after `timeoutMs` or at its end.
    std::string ReadLine(int timeoutMs = 5000);
    // Sends `commands` followed by an echo and waits for the echo, so that
    // every command before it has been carried out.
    bool Run(const std::string& commands);
    // Closes its input and returns its exit code; kills it after `timeoutMs`.
    int Finish(int timeoutMs = 5000);

private:
    pid_t pid = -1;
    int input = -1, output = -1;
    std::string pending;  // read but not yet returned
};
