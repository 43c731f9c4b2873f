#pragma once
// A mumble-server for a benchmark run, started by scripts/voice-server on
// free loopback ports in a temporary folder, without the radio check
// station, and stopped by that script (which ends only the PID it started).

#include <string>

class BenchServer {
public:
    ~BenchServer() { stop(); }
    // False (with a line on stderr) when it cannot start.
    bool start();
    void stop();
    unsigned port() const { return port_; }  // UHF; VHF and GUARD follow
    std::string password() const { return "Zelm-Radio-Net-1bench"; }

private:
    unsigned port_ = 0;
    std::string folder_;
};
