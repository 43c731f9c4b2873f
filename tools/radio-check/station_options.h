#pragma once
// The radio check's command line: the same server options as
// scripts/voice-server, and where to log.

#include <string>

struct StationOptions {
    std::string host = "127.0.0.1";
    unsigned port = 9987;  // UHF; VHF and GUARD follow
    std::string prefix = "Zelm-Radio-Net-1";
    std::string word;      // also from ZELM_CODE_WORD, which other users cannot read
    std::string logPath;   // "" = standard output
};

// False with `error` filled when the arguments are not understood.
bool ParseStationOptions(int argc, char** argv, StationOptions& options, std::string& error);
extern const char* const kStationUsage;
