#pragma once
// A sound server of the test's own that speaks PulseAudio's protocol:
// PulseAudio itself, or PipeWire with its session manager and its pulse
// server (on a session bus of their own). Each runs with a runtime folder
// and home of its own (nothing shared with a desktop's server or another
// test run), is reached through PULSE_SERVER, and is stopped by its PID.

#include <string>
#include <sys/types.h>
#include <vector>

enum class SoundServerKind { PulseAudio, PipeWire };

const char* SoundServerName(SoundServerKind kind);

class PulseServer {
public:
    explicit PulseServer(SoundServerKind kind = SoundServerKind::PulseAudio);
    ~PulseServer();  // stops it and removes its folder
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts it and loads `modules` ("module-null-sink sink_name=speakers",
    // ...); true once it answers with all of them loaded.
    bool Start(const std::vector<std::string>& modules);
    void Stop();
    // Runs pactl against it; pactl's exit code, its output in `output`.
    int Pactl(const std::vector<std::string>& args, std::string* output = nullptr);
    // The module that makes a silent source `name` on this server, with a
    // description of the server's choice or the one given.
    std::string NullSource(const std::string& name, const std::string& description = "") const;
    const std::string& Folder() const { return folder_; }
    // Its processes (PipeWire's with their session manager and bus).
    const std::vector<pid_t>& Pids() const { return pids_; }

private:
    bool Answers();
    bool StartPipeWire(const std::vector<std::string>& modules);

    const SoundServerKind kind_;
    std::string folder_;
    std::vector<pid_t> pids_;  // in the order they started
};
