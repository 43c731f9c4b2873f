#pragma once
// A mumble-server for a benchmark run, started by scripts/voice-server on
// free loopback ports in a temporary folder, without the radio check
// station, and stopped by that script (which ends only the PID it started).

#include <string>

class BenchServer {
public:
    ~BenchServer() { stop(); }
    // False (with a line on stderr) when it cannot start. host: the
    // address it listens on.
    bool start(const std::string& host = "127.0.0.1");
    void stop();
    unsigned port() const { return port_; }  // UHF; VHF and GUARD follow
    const std::string& host() const { return host_; }
    std::string password() const { return "Zelm-Radio-Net-1bench"; }

private:
    unsigned port_ = 0;
    std::string host_, folder_;
};
