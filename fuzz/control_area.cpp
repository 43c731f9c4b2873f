// The simulator's control area as the client decodes it: any 3700 bytes
// (shorter inputs are zero-filled) through two supervision ticks, and the
// peer lookup for nicknames made from the area's own callsign.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_client.h"
#include "simlink/area_text.h"
#include "simlink/morvane4.h"
#include "simlink/peer_match.h"
#include "simlink/supervision.h"

using namespace simlink;

namespace {

void lookUp(const RadioClientControl& area, const std::string& nickname) {
    const int index = MatchPeer(area.peers, area.peerCount, nickname.c_str());
    const int32_t entries = area.peerCount < 0 ? 0 : area.peerCount;
    if (index < -1 || index >= PEER_CAPACITY || index >= entries) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RadioClientControl area;
    std::memset(&area, 0, sizeof area);
    std::memcpy(&area, data, size < sizeof area ? size : sizeof area);

    Morvane4 link;  // never opened: the status word lives in the object
    FakeClient client;
    for (int tick = 0; tick < 2; ++tick) {
        ProcessAnyUpdates(area, client, client.settings, link);
        ProvideStatusUpdates(area, client, client.settings, link);
    }
    for (const char* member : {client.loginServer, client.loginWord, client.loginNick}) {
        if (strnlen(member, LOGIN_TEXT_SIZE) == LOGIN_TEXT_SIZE) std::abort();
    }

    const std::string callsign = FieldText(area.callsign);
    for (const char* suffix : {"-UHF", "-GRD", ""}) lookUp(area, callsign + suffix);
    lookUp(area, callsign.substr(0, 3));
    return 0;
}
