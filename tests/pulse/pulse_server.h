#pragma once
// A PulseAudio of the test's own: user mode, a runtime folder and home of
// its own (nothing shared with a desktop's server or another test run),
// reached through PULSE_SERVER while it runs, and stopped by its PID.

#include <string>
#include <sys/types.h>
#include <vector>

class PulseServer {
public:
    PulseServer();
    ~PulseServer();  // stops it and removes its folder
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts it with the native protocol and `modules` ("module-null-sink
    // sink_name=speakers", ...); true once it answers.
    bool Start(const std::vector<std::string>& modules);
    void Stop();
    // Runs pactl against it; pactl's exit code, its output in `output`.
    int Pactl(const std::vector<std::string>& args, std::string* output = nullptr);
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    pid_t pid_ = -1;
};
