// One radio's talkers: entries, removal and who started first.
#include <gtest/gtest.h>

#include "radiofx/talkers_map.h"

namespace {

// AddTalker returns true only for an id not yet entered; the second add of 7 is refused and keeps
// its first start time, so 5, starting at 900, comes before 7.
TEST(TalkersMap, AddKeepsFirstStartTime) {
    TalkersMap map;
    EXPECT_TRUE(map.AddTalker(7, 1000));
    EXPECT_FALSE(map.AddTalker(7, 500));  // still 1000: 5 started earlier below
    EXPECT_TRUE(map.AddTalker(5, 900));
    EXPECT_EQ(map.Count(), 2);
    EXPECT_TRUE(map.EarlierTalkerExists(7));
    EXPECT_FALSE(map.EarlierTalkerExists(5));
}

// Start times are 2 at 10, 300 at 20, and both 65535 and 0 at 30, which covers the smallest and
// largest ids and a tie. An absent id is neither talking nor blocked, even though others started
// before it.
TEST(TalkersMap, Operations) {
    struct Case {
        const char* name;
        uint16_t ask;
        bool talking, earlier;
    };
    TalkersMap map;
    map.AddTalker(300, 20);
    map.AddTalker(2, 10);
    map.AddTalker(65535, 30);
    map.AddTalker(0, 30);
    const Case cases[] = {
        {"first started", 2, true, false}, {"later", 300, true, true}, {"latest", 65535, true, true},
        {"same tick as latest", 0, true, true}, {"absent", 9, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.IsTalking(c.ask), c.talking) << c.name;
        EXPECT_EQ(map.EarlierTalkerExists(c.ask), c.earlier) << c.name;
    }
    // RemoveTalker returns how many entries it removed, so removing the same id twice yields 1 and
    // then 0.
    EXPECT_EQ(map.RemoveTalker(2), 1);
    EXPECT_EQ(map.RemoveTalker(2), 0);
    EXPECT_FALSE(map.EarlierTalkerExists(300));  // 0 and 65535 started later
    EXPECT_EQ(map.Count(), 3);
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_FALSE(map.IsTalking(300));
}

TEST(TalkersMap, AloneIsNeverBlocked) {
    TalkersMap map;
    map.AddTalker(4, 100);
    EXPECT_FALSE(map.EarlierTalkerExists(4));
    EXPECT_FALSE(map.EarlierTalkerExists(5));
}

// Heard enters a talker and marks the time it was heard. ExpireSilent drops heard talkers silent
// for 500 ms or more, writes their ids to the array and returns how many. Talker 5, heard at 150,
// stays at 649 and goes at 650.
TEST(TalkersMap, HeardAndSilentTalkers) {
    TalkersMap map;
    map.AddTalker(4, 100);  // a start event: entered, not heard
    map.Heard(5, 150);      // a block: entered and heard
    map.Heard(4, 300);
    map.AddTalker(6, 320);
    EXPECT_EQ(map.HeardCount(), 2);
    EXPECT_EQ(map.Count(), 3);
    uint16_t left[TalkersMap::CAPACITY];
    EXPECT_EQ(map.ExpireSilent(649, 0, 0, left), 0) << "5 heard 499 ms ago";
    ASSERT_EQ(map.ExpireSilent(650, 0, 0, left), 1);
    EXPECT_EQ(left[0], 5);
    // With 4 as the last argument, 4 survives although it was heard at 300. With 0 there, 4
    // expires. Talker 6 was only ever added, and it stays through both calls.
    EXPECT_EQ(map.ExpireSilent(5000, 6, 4, left), 0) << "kept: the player's own and the block's talker";
    ASSERT_EQ(map.ExpireSilent(5000, 6, 0, left), 1);
    EXPECT_EQ(left[0], 4);
    EXPECT_TRUE(map.IsTalking(6));
    EXPECT_FALSE(map.EarlierTalkerExists(6));
}

// CAPACITY talkers fill the map. A further id is refused and not entered until a removal frees a
// slot.
TEST(TalkersMap, FullMapRefusesNewClients) {
    TalkersMap map;
    for (int i = 0; i < TalkersMap::CAPACITY; ++i)
        EXPECT_TRUE(map.AddTalker(static_cast<uint16_t>(1000 - i), static_cast<uint64_t>(i)));
    EXPECT_FALSE(map.AddTalker(1, 5000));
    EXPECT_FALSE(map.IsTalking(1));
    EXPECT_EQ(map.Count(), TalkersMap::CAPACITY);
    for (int i = 0; i < TalkersMap::CAPACITY; ++i)
        EXPECT_TRUE(map.IsTalking(static_cast<uint16_t>(1000 - i)));
    EXPECT_EQ(map.RemoveTalker(1000), 1);
    EXPECT_TRUE(map.AddTalker(1, 5000));
}

}  // namespace

