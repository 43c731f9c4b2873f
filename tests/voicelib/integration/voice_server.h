#pragma once
// A real mumble-server for the integration tests, run by scripts/voice-server
// on free loopback ports (IPv4 and IPv6, so that two clients can come from
// different addresses) in a temporary folder, and stopped by that script
// (which ends only the PID it started).

#include <memory>
#include <string>
#include <sys/types.h>

#include <gtest/gtest.h>

// One mumble-server with the three radio ports and the code word
// VoiceServer::kWord, in a temporary folder of its own; stopped and removed
// when it goes. `options` are more of the script's options ("--users 1",
// "--autoban on", "--host '127.0.0.1 ::1'"). Without "--radio-check PROGRAM"
// among them it runs without the radio check station, whose users and
// channels the tests would otherwise meet.
class ScriptedVoiceServer {
public:
    explicit ScriptedVoiceServer(std::string options = "");
    ~ScriptedVoiceServer();
    ScriptedVoiceServer(const ScriptedVoiceServer&) = delete;
    ScriptedVoiceServer& operator=(const ScriptedVoiceServer&) = delete;

    // Starts it (again, on the same database) on `port` and the next two.
    bool Start(unsigned port);
    // Ends it as a crash would (SIGKILL to the PID the script recorded).
    bool Kill();
    // Holds it as a hung server (SIGSTOP): its ports take connections and
    // nothing answers; or lets it go on (SIGCONT).
    bool Hang(bool hung);
    // Lines of the server's log that contain `text`.
    int LogCount(const std::string& text) const;

private:
    int Run(const std::string& arguments) const;
    // Sends `signal` to the PID the script recorded.
    bool Signal(int signal) const;
    std::string options_, dir_;
};

class VoiceServer : public ::testing::Environment {
public:
    // `options` as ScriptedVoiceServer's, beside the loopback addresses.
    explicit VoiceServer(std::string options = "") : options_(std::move(options)) {}
    static constexpr const char* kWord = "tango";
    static constexpr const char* kPrefix = "Zelm-Radio-Net-1";

    void SetUp() override;
    void TearDown() override;

    static unsigned basePort() { return port_; }
    static std::string password() { return std::string(kPrefix) + kWord; }

private:
    static unsigned port_;
    const std::string options_;
    std::unique_ptr<ScriptedVoiceServer> server_;
};

// A loopback port free for TCP and UDP (count consecutive ones), below
// the range of outgoing connections' ports; 0 when none is found.
unsigned freePort(unsigned count = 1);

// Moves the process into a network namespace of its own with loopback up
// (root), so that nftables rules touch nothing outside. Call it before any
// thread starts: every later thread and child shares it.
bool enterOwnNetwork();
