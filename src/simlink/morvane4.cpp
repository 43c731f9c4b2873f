#include "simlink/morvane4.h"

#include "simlink/peer_match.h"
#include "simlink/simulator_probe.h"

#include <cstring>
#include <thread>

namespace simlink {

// Counts a reader in for its lifetime and gives it the view published at
// that moment, or null. Sequentially consistent on both sides: when the
// reader loads a view, its count is already visible to a Close that
// unpublishes that view afterwards.
class Morvane4::Reader {
public:
    explicit Reader(const Morvane4& owner) : owner(owner) {
        owner.readers.fetch_add(1);
        view = owner.controlView.load();
    }
    ~Reader() { owner.readers.fetch_sub(1); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const RadioClientControl* view;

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
    if (controlMapping.OpenExisting(CONTROL_AREA_NAME, CONTROL_AREA_SIZE) != platform::SharedMemory::Result::Ok)
        return false;
    controlView.store(static_cast<const RadioClientControl*>(controlMapping.data()));
    return true;
}

void Morvane4::Close() {
    if (controlView.exchange(nullptr) != nullptr) {
        // Readers copy a few kilobytes at most; none can come back for this view.
        while (readers.load() != 0)
            std::this_thread::yield();
    }
    if (!controlMapping.Close() && errorBox)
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
    Reader reader(*this);
    if (!reader.view)
        return false;
    std::memcpy(area, reader.view, sizeof(RadioClientControl));
    return true;
}

bool Morvane4::FindPeer(const char* nickname, PeerFound* found) const {
    if (!nickname || !IsSimulatorRunning())
        return false;
    Reader reader(*this);
    if (!reader.view)
        return false;
    int index = MatchPeer(reader.view->peers, reader.view->peerCount, nickname);
    if (index < 0)
        return false;
    std::memcpy(&found->peer, &reader.view->peers[index], sizeof(PeerEntry));
    std::memcpy(&found->own, &reader.view->peers[0], sizeof(PeerEntry));
    return true;
}

}  // namespace simlink
