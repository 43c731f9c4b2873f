#pragma once
// A real mumble-server for the integration tests, run by scripts/voice-server
// on free loopback ports (IPv4 and IPv6, so that two clients can come from
// different addresses) in a temporary folder, and stopped by that script
// (which ends only the PID it started).

#include <string>

#include <gtest/gtest.h>

class VoiceServer : public ::testing::Environment {
public:
    static constexpr const char* kWord = "tango";
    static constexpr const char* kPrefix = "Zelm-Radio-Net-1";

    void SetUp() override;
    void TearDown() override;

    static unsigned basePort() { return port_; }
    static std::string password() { return std::string(kPrefix) + kWord; }

private:
    static unsigned port_;
    std::string dir_;
};

// A loopback TCP port nothing listens on (count consecutive ones free).
unsigned freePort(unsigned count = 1);
