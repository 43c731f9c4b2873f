#pragma once
// Starting the client as a child process, and waiting for it to end.

#include <string>
#include <sys/types.h>
#include <vector>

// Starts `program` with `args`, its current directory `folder` and the
// environment variables `env` ("NAME=value") added to ours. Output goes to
// `folder`/output.txt.
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::vector<std::string>& env);

const uid_t kSameUser = static_cast<uid_t>(-1);

// The same, run as `user` (its group of the same number), for a test that
// runs as root and needs a user whom file modes bind.
pid_t StartProcessAs(uid_t user, const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder, const std::vector<std::string>& env);

// The same with the child's standard input and output on pipes: the test
// writes to `toChild` and reads from `fromChild`, and closes both. Its
// errors go to ours.
pid_t StartPipedProcess(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder, const std::vector<std::string>& env, int& toChild,
                        int& fromChild);

// The exit code once the process has ended, or -1 if it is still running
// after `timeoutMs` (it is then killed, so no test leaves a process behind).
int WaitForExit(pid_t pid, int timeoutMs);

// A new empty folder under /tmp.
std::string MakeTempFolder();
