// The simulator's control area as the client reads and decodes it: the
// input becomes the whole area file of a session of our own (a simulator may
// write a file of any length), is read back through the client's own reading,
// and any 3700 bytes (shorter inputs zero-filled) go through two supervision
// ticks and the peer lookup for nicknames made from the area's own callsign.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fake_client.h"
#include "platform/ipc_folder.h"
#include "platform/named_mutex.h"
#include "simlink/area_text.h"
#include "simlink/morvane4.h"
#include "simlink/peer_match.h"
#include "simlink/supervision.h"

using namespace simlink;

namespace {

// The session: a folder of our own, the simulator's lock held, its area.
std::string folder;
std::unique_ptr<platform::NamedMutex> simulatorLock;
int areaFd = -1;
Morvane4* areas = nullptr;  // the client's side of the areas

void removeSession() { std::filesystem::remove_all(folder); }

// inFile: the area is what the file holds, so the client's lookup must agree.
void lookUp(const RadioClientControl& area, bool inFile, const std::string& nickname) {
    const int index = MatchPeer(area.peers, area.peerCount, nickname.c_str());
    const int32_t entries = area.peerCount < 0 ? 0 : area.peerCount;
    if (index < -1 || index >= PEER_CAPACITY || index >= entries) std::abort();
    PeerFound found;
    const bool wasFound = areas->FindPeer(nickname.c_str(), &found);
    if (wasFound != (inFile && index >= 0)) std::abort();
    if (wasFound && std::memcmp(&found.peer, &area.peers[index], sizeof found.peer) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_control_area.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    std::atexit(removeSession);
    simulatorLock = std::make_unique<platform::NamedMutex>(SIMULATOR_MUTEX_NAME);
    areaFd = open(platform::IpcPath(CONTROL_AREA_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (simulatorLock->state() != platform::NamedMutex::State::Created || areaFd < 0 ||
        ftruncate(areaFd, CONTROL_AREA_SIZE) != 0) {
        std::abort();
    }
    areas = new Morvane4;  // kept for the process, as the client keeps it open
    if (!areas->Open()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ftruncate(areaFd, static_cast<off_t>(size)) != 0 ||
        (size > 0 && pwrite(areaFd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }
    RadioClientControl area;
    std::memset(&area, 0, sizeof area);
    const bool whole = size >= sizeof area;
    // A file shorter than the area is never read, however it got so.
    if (areas->ReadControl(&area) != whole) std::abort();
    if (whole && std::memcmp(&area, data, sizeof area) != 0) std::abort();
    if (!whole) std::memcpy(&area, data, size);

    FakeClient client;
    for (int tick = 0; tick < 2; ++tick) {
        ProcessAnyUpdates(area, client, client.settings, *areas);
        ProvideStatusUpdates(area, client, client.settings, *areas);
    }
    for (const char* member : {client.loginServer, client.loginWord, client.loginNick}) {
        if (strnlen(member, LOGIN_TEXT_SIZE) == LOGIN_TEXT_SIZE) std::abort();
    }

    const std::string callsign = FieldText(area.callsign);
    for (const char* suffix : {"-UHF", "-GRD", ""}) lookUp(area, whole, callsign + suffix);
    lookUp(area, whole, callsign.substr(0, 3));
    return 0;
}
