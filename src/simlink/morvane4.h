#pragma once
// The client's side of the two shared memory areas it exchanges with the
// simulator: the control area (simulator to client, read-only here) and the
// status area (one word, client to simulator).

#include "simlink/control_area.h"

#include <atomic>
#include <cstdint>

namespace simlink {

// A peer found by FindPeer, copied out of the control area so that the caller
// keeps it however long it needs, even after the area is closed.
struct PeerFound {
    PeerEntry peer;  // the matching entry
    PeerEntry own;   // entry 0: the player's own aircraft
};

class Morvane4 {
public:
    // Shows a failure to the user (a message box without parent, information
    // icon, OK button). Called on the GUI thread only; may be null.
    using ErrorBox = void (*)(const char* caption, const char* text);

    explicit Morvane4(ErrorBox errorBox = nullptr) : errorBox(errorBox) {}
    virtual ~Morvane4();  // closes both areas
    Morvane4(const Morvane4&) = delete;
    Morvane4& operator=(const Morvane4&) = delete;

    // GUI thread only. None of these waits for the simulator.

    // Creates the status area, or opens the one that exists, and zeroes its
    // word; a second call while it is open changes nothing. False when it
    // could not be created (silently) or its word not written (error box).
    bool OpenStatus();
    // Zeroes the word, so a closed client reads as inactive, then closes.
    void CloseStatus();

    // Opens the simulator's control area; true when it is open now. An area
    // shorter than CONTROL_AREA_SIZE, or not a plain file of this user,
    // counts as absent.
    bool Open();
    // Closes it; waits for readers on other threads to finish first.
    void Close();
    bool IsOpen() const { return controlFd.load() >= 0; }

    // The status word. It lives in this object and is written whole into
    // the status area, never mapped: whatever a simulator does to the file
    // (shrink, grow, replace) changes where the word lands, never the client.
    // Without a status area the supervision behaves the same and only the
    // simulator misses the word.
    uint32_t StatusFlags() const { return localStatus; }
    void SetStatusFlags(uint32_t flags);

    // Any thread; never blocks.

    // Copies the whole control area into `area`; false when the area is not
    // open or no longer holds a whole area (`area` may then be changed).
    // The area is read, never mapped: a simulator that shrinks or rewrites
    // the file can make a read fail, never crash the client.
    bool ReadControl(RadioClientControl* area) const;

    // Looks up the talker of a voice nickname ("NAME-UHF", "-VHF", "-GRD")
    // among the simulator's peers. Fills `found` and returns true only when
    // the simulator runs, the area is open and an entry matches.
    bool FindPeer(const char* nickname, PeerFound* found) const;

private:
    class Reader;
    bool WriteStatus() const;

    ErrorBox errorBox;
    // The published descriptor of the control area: readers on voice threads
    // count themselves in `readers` before loading it, and Close unpublishes
    // it and waits for the count to drain before closing it, so no reader
    // ever reads a descriptor that is closed (or reused) and no reader waits.
    std::atomic<int> controlFd{-1};
    mutable std::atomic<int> readers{0};
    int statusFd = -1;
    uint32_t localStatus = 0;
};

}  // namespace simlink
