#pragma once
// A child process driven by lines: the test writes to its standard input
// and reads what it prints, line by line. Ended by its PID.

#include <string>
#include <sys/types.h>
#include <vector>

class LineChild {
public:
    LineChild() = default;
    LineChild(const LineChild&) = delete;
    LineChild& operator=(const LineChild&) = delete;
    ~LineChild() { Stop(); }

    // As StartPipedProcess (child_process.h).
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const std::vector<std::string>& env);

    void Send(const std::string& lines);  // a newline is added

    // The next line it prints, or "" when none comes within `timeoutMs` or
    // it has ended. Every line read is kept in `seen`.
    std::string ReadLine(int timeoutMs);
    // Reads lines until one contains `text`; that line, or "".
    std::string WaitForLine(const std::string& text, int timeoutMs);
    // Whether it has printed a line that contains `text`, or does within
    // `timeoutMs`.
    bool Said(const std::string& text, int timeoutMs);

    // Sends `signal` and waits up to `timeoutMs` for the end: its exit code,
    // or -1 when it had to be killed.
    int End(int signal, int timeoutMs);
    void Stop();  // SIGTERM, if still running

    pid_t pid() const { return pid_; }
    std::vector<std::string> seen;

private:
    void CloseFds();

    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string pending_;  // read but not yet returned
    bool ended_ = false;   // its output has closed
};
