/*
 * Checks the rules that turn settings text into values: dB text into a raw volume, signed digits
 * into an int32_t, a sidetone rule into a mode and index, names into outsider and ear modes, and
 * login texts into fixed-size char arrays. Each rule is checked through a table of cases.
 */
#include "settings/settings_rules.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>

TEST(DbToVolume, FollowsTheVolumeTable) {
    // Raw volume falls as dB rises: -6 gives 2609, 0 gives 1304 and +6 gives 0, in steps of 217 or
    // 218.
    const int32_t expected[] = {2609, 2391, 2174, 1957, 1739, 1522, 1304, 1087, 870, 652, 435, 217, 0};
    for (int db = -6; db <= 6; ++db) {
        std::string text = std::to_string(db);
        EXPECT_EQ(DbToVolume(text.c_str()), expected[db + 6]) << text;
    }
}

// Only a leading integer counts, after optional spaces and a sign. "3dB" and "+3.9" read 3, text
// with no number reads 0, and anything past ±6, overflowing values included, clamps to 0 or 2609.
TEST(DbToVolume, ReadsALeadingIntegerAndClamps) {
    struct Case {
        const char* text;
        int32_t raw;
    } cases[] = {
        {"3dB", 652},  {"", 1304},   {"-10", 2609}, {"+6", 0},      {"99999999999", 0},
        {"  -2", 1739}, {"abc", 1304}, {"-", 1304},   {"+3.9", 652}, {"-99999999999", 2609},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DbToVolume(c.text), c.raw) << '"' << c.text << '"';
}

// Any character other than a sign and digits refuses the text, a leading space included, and
// leaves the value at 123. Empty text and a lone sign are taken as 0, and overflow saturates.
TEST(NumericText, AcceptsSignedDigitsOnly) {
    struct Case {
        const char* text;
        bool accepted;
        int32_t value;
    } cases[] = {
        {"0", true, 0},           {"99", true, 99},   {"-40", true, -40},
        {"+7", true, 7},          {"", true, 0},      {"-", true, 0},
        {"abc", false, 123},      {"12a", false, 123}, {" 5", false, 123},
        {"99999999999", true, INT32_MAX}, {"-99999999999", true, INT32_MIN},
    };
    for (const Case& c : cases) {
        int32_t value = 123;
        EXPECT_EQ(ParseNumericText(c.text, value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(NumericText, FuzzAndNoiseLevelRanges) {
    EXPECT_EQ(ClampFuzzCount(0), 1);
    EXPECT_EQ(ClampFuzzCount(99), 15);
    EXPECT_EQ(ClampFuzzCount(7), 7);
    EXPECT_TRUE(IsNoiseLevelDb(-40));
    EXPECT_TRUE(IsNoiseLevelDb(-1));
    EXPECT_FALSE(IsNoiseLevelDb(-41));
    EXPECT_FALSE(IsNoiseLevelDb(0));
}

// The mode word must be "loop" or "wave" in lower case and may run on, as in "loopback". The index
// is read only after a colon, so "wave2" gives 0, as do "x", "-1" and 4294967296, while "+4" gives
// 4. A refused rule leaves mode and index untouched.
TEST(ToneRule, ChoosesModeAndIndex) {
    struct Case {
        const char* text;
        bool taken;
        int32_t mode;
        uint32_t index;
    } cases[] = {
        {"loop", true, SidetoneLoop, 0},       {"loopback", true, SidetoneLoop, 0},
        {"wave:2", true, SidetoneWave, 2},     {"wave:", true, SidetoneWave, 0},
        {"wave2", true, SidetoneWave, 0},      {"Wave", false, SidetoneOff, 77},
        {"loop:+4", true, SidetoneLoop, 4},    {"wave:x", true, SidetoneWave, 0},
        {"wave:-1", true, SidetoneWave, 0},    {"wave:4294967295", true, SidetoneWave, 4294967295u},
        {"wave:4294967296", true, SidetoneWave, 0}, {"", false, SidetoneOff, 77},
        {"wav", false, SidetoneOff, 77},
    };
    for (const Case& c : cases) {
        int32_t mode = SidetoneOff;
        uint32_t index = 77;
        EXPECT_EQ(ParseToneRule(c.text, mode, index), c.taken) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

TEST(LoginTexts, WordKeepsEightCharactersAndTextsStayInTheirMember) {
    char word[LOGIN_TEXT_SIZE];
    std::memset(word, 'x', sizeof word);
    CopyLoginWord(word, "abcdefghijkl");
    EXPECT_STREQ(word, "abcdefgh");
    CopyLoginWord(word, "ab");
    EXPECT_STREQ(word, "ab");

    char nick[LOGIN_TEXT_SIZE + 1];
    nick[LOGIN_TEXT_SIZE] = '#';  // guard byte just past the member
    CopyLoginText(reinterpret_cast<char(&)[LOGIN_TEXT_SIZE]>(nick), std::string(200, 'n'));
    EXPECT_EQ(std::strlen(nick), 63u);
    EXPECT_EQ(nick[LOGIN_TEXT_SIZE], '#');

    // A two-byte character that would straddle the cut is left out whole.
    CopyLoginText(reinterpret_cast<char(&)[LOGIN_TEXT_SIZE]>(nick), std::string(62, 'n') + "\xc3\xa9");
    // 62 'n's plus the two bytes go past the 63 characters kept, so the character is dropped
    // whole.
    EXPECT_EQ(std::strlen(nick), 62u);
}

// Only the exact words none, all and awacs, in any case, pick a mode; anything else, empty text
// included, is normal.
TEST(OutsidersMap, ComparesWithoutCase) {
    struct Case {
        const char* text;
        int32_t mode;
    } cases[] = {
        {"none", OutsidersHearNone}, {"None", OutsidersHearNone}, {"ALL", OutsidersHearAll},
        {"AWACS", OutsidersAwacs},   {"awacs", OutsidersAwacs},   {"normal", OutsidersNormal},
        {"", OutsidersNormal},       {"nonex", OutsidersNormal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutsidersModeFromText(c.text), c.mode) << c.text;
}

// Only a full ear word in any case is taken, and EarText gives that word back, compared without
// regard to case.
TEST(SettingsRules, EarTextsInAnyCaseAndBack) {
    struct Case {
        const char* text;
        bool taken;
        int32_t ear;
    } cases[] = {
        {"left", true, EarLeft},  {"RIGHT", true, EarRight}, {"Both", true, EarBoth},
        {"", false, EarRight},    {"centre", false, EarRight}, {"lef", false, EarRight},
    };
    for (const Case& c : cases) {
        int32_t ear = EarRight;  // left alone when the text is not taken
        EXPECT_EQ(ParseEarText(c.text, ear), c.taken) << c.text;
        EXPECT_EQ(ear, c.ear) << c.text;
        if (c.taken) {
            EXPECT_STRCASEEQ(EarText(ear), c.text);
        }
    }
}
