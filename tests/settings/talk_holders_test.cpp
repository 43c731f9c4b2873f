/*
 * Drives TalkHolders through scripted steps and checks after each step whether the radio
 * transmits. Each of the four holders, key, box, stick button and simulator, is held or let go on
 * its own, and CutOff stands for the transmit limit. The radio transmits while any holder holds,
 * and a cut-off silences it until a holder keys anew.
 */
#include "settings/talk_holders.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One step of a radio's holders, and whether the radio transmits after it.
struct Step {
    char who;  // 'K' key, 'B' box, 'S' stick button, 'M' simulator; 'X' the transmit limit cuts off
    bool holds;
    bool transmits;
};

// Any letter other than K, B and S maps to the simulator. 'X' never reaches here, because the loop
// handles it first.
TalkHolder HolderOf(char who) {
    switch (who) {
    case 'K':
        return TalkHolder::Key;
    case 'B':
        return TalkHolder::Box;
    case 'S':
        return TalkHolder::Stick;
    default:
        return TalkHolder::Simulator;
    }
}

}  // namespace

// Letting go of a holder that never held changes nothing. After a cut-off, a key, stick button or
// simulator still held keys nothing until it is let go and held again. The box transmits on its
// next set, and a holder not held at the cut-off keys at once.
TEST(TalkHolders, TheRadioTransmitsUntilItsLastHolderLetsGo) {
    const struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"one key", {{'K', true, true}, {'K', true, true}, {'K', false, false}}},
        {"key let go while a stick button holds", {{'S', true, true}, {'K', true, true}, {'K', false, true},
                                                   {'S', false, false}}},
        {"stick button let go while the key holds", {{'K', true, true}, {'S', true, true}, {'S', false, true},
                                                     {'K', false, false}}},
        {"the box's latch outlasts a key", {{'B', true, true}, {'K', true, true}, {'K', false, true},
                                            {'B', false, false}}},
        {"unticking the box while the key holds", {{'K', true, true}, {'B', false, true}, {'K', false, false}}},
        {"the simulator's flag off while a button holds", {{'S', true, true}, {'M', true, true},
                                                           {'M', false, true}, {'S', false, false}}},
        {"all four, let go in turn", {{'K', true, true}, {'B', true, true}, {'S', true, true}, {'M', true, true},
                                      {'M', false, true}, {'K', false, true}, {'B', false, true},
                                      {'S', false, false}}},
        {"a release of what never held", {{'K', false, false}, {'K', true, true}, {'S', false, true}}},
        // The limit: a holder still held keys nothing until it lets go.
        {"cut off under a held key", {{'K', true, true}, {'X', true, false}, {'K', true, false},
                                      {'K', false, false}, {'K', true, true}}},
        {"a new holder after a cut-off", {{'K', true, true}, {'X', true, false}, {'S', true, true},
                                          {'S', false, false}, {'K', false, false}}},
        {"the box's latch drops at a cut-off", {{'B', true, true}, {'X', true, false}, {'B', true, true}}},
        {"the simulator cut off", {{'M', true, true}, {'X', true, false}, {'M', true, false},
                                   {'M', false, false}, {'M', true, true}}},
    };
    for (const Case& c : cases) {
        TalkHolders holders;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // A cut-off step's holds value is ignored.
            if (step.who == 'X')
                holders.CutOff();
            else
                holders.Set(HolderOf(step.who), step.holds);
            EXPECT_EQ(holders.Transmit(), step.transmits) << c.name << ", step " << i + 1;
        }
    }
}

// The simulator compares its flag with what it holds: held through a
// cut-off counts, so its flag must drop before it keys again.
TEST(TalkHolders, AHolderCutOffStillHoldsUntilItLetsGo) {
    // CutOff drops the box's hold but not the simulator's. Clear then drops the key held after the
    // cut-off and stops the transmission.
    TalkHolders holders;
    holders.Set(TalkHolder::Simulator, true);
    holders.Set(TalkHolder::Box, true);
    holders.CutOff();
    EXPECT_TRUE(holders.Holds(TalkHolder::Simulator));
    EXPECT_FALSE(holders.Holds(TalkHolder::Box));
    EXPECT_FALSE(holders.Holds(TalkHolder::Key));
    holders.Set(TalkHolder::Simulator, false);
    EXPECT_FALSE(holders.Holds(TalkHolder::Simulator));
    holders.Set(TalkHolder::Key, true);
    holders.Clear();
    EXPECT_FALSE(holders.Transmit());
    EXPECT_FALSE(holders.Holds(TalkHolder::Key));
}
