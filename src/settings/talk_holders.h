#pragma once
// Who holds one radio's transmission: its function key, its "Active" box, a
// bound stick button and the simulator's own key. The radio transmits while
// any of them holds it and stops when the last one lets go, so one holder's
// release never ends what another still holds. Pure rules, no toolkit; the
// engine keeps one per radio.

#include <cstdint>

enum class TalkHolder : uint8_t {
    Key = 1,        // F1 to F3, held
    Box = 2,        // the "Active" box, a latch
    Stick = 4,      // a game controller button, held
    Simulator = 8,  // the simulator's push-to-talk flag
};

class TalkHolders {
public:
    // `who` takes hold (true) or lets go (false). Taking hold again while
    // holding (a key's repeat) changes nothing.
    void Set(TalkHolder who, bool holds);
    // The transmission ended without its holders (the transmit limit): the
    // box's latch drops, and a key, a button or the simulator still held
    // counts again only once it has let go and pressed anew.
    void CutOff();
    // Everyone lets go at once (the connection ended).
    void Clear() { holding_ = spent_ = 0; }

    // The radio transmits.
    bool Transmit() const { return holding_ != 0; }
    // `who` holds, or still holds what the limit cut off.
    bool Holds(TalkHolder who) const { return ((holding_ | spent_) & Bit(who)) != 0; }

private:
    static unsigned Bit(TalkHolder who) { return static_cast<unsigned>(who); }

    unsigned holding_ = 0;  // holders that key the radio
    unsigned spent_ = 0;    // held through a cut-off, not let go since
};
