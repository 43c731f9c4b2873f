#include "settings/talk_holders.h"

void TalkHolders::Set(TalkHolder who, bool holds) {
    if (holds) {
        if (!Holds(who))
            holding_ |= Bit(who);
        return;
    }
    holding_ &= ~Bit(who);
    spent_ &= ~Bit(who);
}

void TalkHolders::CutOff() {
    // The box shows the cut-off unticked: its latch is let go, and a tick
    // is a new press.
    spent_ |= holding_ & ~Bit(TalkHolder::Box);
    holding_ = 0;
}
