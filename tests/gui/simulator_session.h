#pragma once
// Clients under the control of a simulator stand-in in their own session.
#include "client_session.h"
#include "sim_stand_in.h"
#include "voice_server.h"

#include <string>

// The status word's bits, as the simulator reads them.
constexpr uint32_t kClientActive = 0x1, kConnected = 0x2, kConnectFailed = 0x8000000;

// The client looks for the simulator every 5 seconds: it takes control, or
// gives it back, within one period. The margin is for a loaded machine.
constexpr int kCheckPeriodMs = 5000 + 3000;

class SimulatorSessionTest : public ClientSessionTest {
protected:
    // A client whose own login can never connect (no server at that address,
    // a wrong code word): whatever connects it comes from the control area.
    Client& StartStrayClient(const std::string& nickname, std::vector<std::string> extra = {},
                             const std::function<void(const std::string& folder)>& prepare = nullptr) {
        std::vector<std::string> args = {"-s", "192.0.2.1", "-p", std::to_string(VoiceServer::basePort()),
                                         "-n", nickname, "-w", "wrong"};
        args.insert(args.end(), extra.begin(), extra.end());
        return StartWith(nickname, args, prepare);
    }

    // Control area commands: this machine's server, `word` and `callsign`;
    // UHF 251.000, VHF 124.000, GUARD 243.000, every receiver on at 0 dB
    // (raw volume 1304); control still off.
    static std::string Login(const std::string& callsign, const std::string& word = VoiceServer::kWord) {
        return "server 127.0.0.1\nword " + word + "\ncallsign " + callsign +
               "\nfreq uhf 251000\nfreq vhf 124000\nfreq guard 243000\n"
               "volume uhf 1304\nvolume vhf 1304\nvolume guard 1304\n"
               "receiver uhf 1\nreceiver vhf 1\nreceiver guard 1\nintercom 1304\ncontrol 0";
    }
};
