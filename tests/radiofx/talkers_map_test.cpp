// One radio's talkers: entries, removal and who started first.
#include <gtest/gtest.h>

#include "radiofx/talkers_map.h"

namespace {

TEST(TalkersMap, AddKeepsFirstStartTime) {
    TalkersMap map;
    EXPECT_TRUE(map.AddTalker(7, 1000));
    EXPECT_FALSE(map.AddTalker(7, 500));  // still 1000: 5 started earlier below
    EXPECT_TRUE(map.AddTalker(5, 900));
    EXPECT_EQ(map.Count(), 2);
    EXPECT_TRUE(map.EarlierTalkerExists(7));
    EXPECT_FALSE(map.EarlierTalkerExists(5));
}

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

