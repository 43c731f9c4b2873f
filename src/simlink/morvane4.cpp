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
    if (statusFd >= 0)
        CloseStatus();
    if (IsOpen())
        Close();
}

bool Morvane4::OpenStatus() {
    if (statusFd >= 0)
        return true;
    statusFd = platform::OpenIpcFile(platform::IpcPath(STATUS_AREA_NAME).c_str(), O_RDWR | O_CREAT);
    if (statusFd < 0)
        return false;
    localStatus = 0;
    if (!WriteStatus()) {
        ::close(statusFd);
        statusFd = -1;
        if (errorBox)
            errorBox("Could not map local Shared Memory Area!", "Morvane4::OpenStatus");
        return false;
    }
    return true;
}

void Morvane4::CloseStatus() {
    if (statusFd < 0)
        return;
    SetStatusFlags(0);
    if (::close(statusFd) != 0 && errorBox)
        errorBox("Could not unmap local Shared Memory Area!", "Morvane4::CloseStatus");
    statusFd = -1;
}

bool Morvane4::WriteStatus() const {
    // One 4-byte write at offset 0: the simulator, which maps the file,
    // sees the old word or the new one, never a mix.
    return ::pwrite(statusFd, &localStatus, sizeof localStatus, 0) == static_cast<ssize_t>(sizeof localStatus);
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

void Morvane4::SetStatusFlags(uint32_t flags) {
    localStatus = flags;
    // A failed write leaves the simulator with an old word; nothing here
    // depends on it.
    if (statusFd >= 0)
        WriteStatus();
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
