#include "simlink/morvane4.h"

#include "platform/ipc_file.h"
#include "platform/ipc_folder.h"
#include "simlink/peer_match.h"
#include "simlink/simulator_probe.h"

#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace simlink {

// Counts a reader in for its lifetime and gives it the descriptor published
// at that moment, or -1. Sequentially consistent on both sides: when the
// reader loads a descriptor, its count is already visible to a Close that
// unpublishes it afterwards.
class Morvane4::Reader {
public:
    explicit Reader(const Morvane4& owner) : owner(owner) {
        owner.readers.fetch_add(1);
        fd = owner.controlFd.load();
    }
    ~Reader() { owner.readers.fetch_sub(1); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // A private copy of the whole area, or false.
    bool Read(RadioClientControl* area) const {
        return fd >= 0 && ::pread(fd, area, sizeof *area, 0) == static_cast<ssize_t>(sizeof *area);
    }

    int fd;

private:
    const Morvane4& owner;
};

Morvane4::~Morvane4() {
    if (statusView)
        CloseStatus();
    if (IsOpen())
        Close();
}

bool Morvane4::OpenStatus() {
    if (statusView)
        return true;
    auto result = statusMapping.Create(STATUS_AREA_NAME, sizeof(RadioClientStatus));
    if (result == platform::SharedMemory::Result::MapFailed && errorBox)
        errorBox("Could not map local Shared Memory Area!", "Morvane4::OpenStatus");
    if (result != platform::SharedMemory::Result::Ok)
        return false;
    statusView = static_cast<uint32_t*>(statusMapping.data());
    SetStatusFlags(0);
    return true;
}

void Morvane4::CloseStatus() {
    if (statusView)
        SetStatusFlags(0);
    statusView = nullptr;
    if (!statusMapping.Close() && errorBox)
        errorBox("Could not unmap local Shared Memory Area!", "Morvane4::CloseStatus");
}

bool Morvane4::Open() {
    if (IsOpen())
        return true;
    off_t length = 0;
    const int fd = platform::OpenIpcFile(platform::IpcPath(CONTROL_AREA_NAME).c_str(), O_RDONLY, &length);
    if (fd < 0)
        return false;
    if (length < off_t(CONTROL_AREA_SIZE)) {
        ::close(fd);
        return false;
    }
    controlFd.store(fd);
    return true;
}

void Morvane4::Close() {
    const int fd = controlFd.exchange(-1);
    if (fd < 0)
        return;
    // Readers copy a few kilobytes at most; none can come back for this descriptor.
    while (readers.load() != 0)
        std::this_thread::yield();
    if (::close(fd) != 0 && errorBox)
        errorBox("Could not unmap Morvane4 Shared Memory Area!", "Morvane4::Close");
}

uint32_t Morvane4::StatusFlags() const {
    // The simulator reads the word at any moment: whole-word accesses only.
    return statusView ? __atomic_load_n(statusView, __ATOMIC_RELAXED) : localStatus;
}

void Morvane4::SetStatusFlags(uint32_t flags) {
    localStatus = flags;
    if (statusView)
        __atomic_store_n(statusView, flags, __ATOMIC_RELAXED);
}

bool Morvane4::ReadControl(RadioClientControl* area) const {
    return Reader(*this).Read(area);
}

bool Morvane4::FindPeer(const char* nickname, PeerFound* found) const {
    if (!nickname || !IsSimulatorRunning())
        return false;
    // One copy per lookup: the names and the flight data of the entry found
    // belong to the same moment.
    RadioClientControl area;
    if (!Reader(*this).Read(&area))
        return false;
    int index = MatchPeer(area.peers, area.peerCount, nickname);
    if (index < 0)
        return false;
    found->peer = area.peers[index];
    found->own = area.peers[0];
    return true;
}

}  // namespace simlink
