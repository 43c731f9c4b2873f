// The settings value of a bound button, both ways, and its label.
#include "sticks/stick_button.h"

#include <gtest/gtest.h>

namespace {

using sticks::StickButton;

// The second parse case writes this in upper case and still parses equal to it.
const char* kGuid = "030000004f0400000ab1000000010000";

TEST(StickButtonText, ParsesTheSettingsValue) {
    // Each case gives the text, whether it parses, and the expected fields: device id, an order of
    // at least 1, a button from 1 to 256, and a name that may hold commas.
    const struct {
        const char* text;
        bool valid;
        StickButton expected;
    } cases[] = {
        {"030000004f0400000ab1000000010000,1,5,T.16000M", true, {kGuid, 1, 5, "T.16000M"}},
        {"030000004F0400000AB1000000010000,2,12,Pedals, rudder", true, {kGuid, 2, 12, "Pedals, rudder"}},
        {"030000004f0400000ab1000000010000,1,1,", true, {kGuid, 1, 1, ""}},
        {"", false, {}},
        {"030000004f0400000ab1000000010000,1,5", false, {}},             // no name field
        {"030000004f0400000ab100000001000,1,5,Short", false, {}},        // 31 digits
        {"030000004f0400000ab1000000010000x,1,5,Long", false, {}},       // 33 characters
        {"g30000004f0400000ab1000000010000,1,5,Not hex", false, {}},
        {"030000004f0400000ab1000000010000,0,5,Order 0", false, {}},
        {"030000004f0400000ab1000000010000,1,0,Button 0", false, {}},
        {"030000004f0400000ab1000000010000,1,257,Button 257", false, {}},
        {"030000004f0400000ab1000000010000,-1,5,Signed", false, {}},
        {"030000004f0400000ab1000000010000, 1,5,Blank", false, {}},
        {"030000004f0400000ab1000000010000,1,,Empty", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A failed parse must leave its output exactly as it was, so parsed starts from a
        // recognisable value.
        const StickButton untouched{"untouched", 7, 7, "untouched"};
        StickButton parsed = untouched;
        EXPECT_EQ(sticks::ParseStickButton(c.text, parsed), c.valid);
        EXPECT_EQ(parsed, c.valid ? c.expected : untouched);
    }
}

TEST(StickButtonText, WhatIsWrittenReadsBackTheSame) {
    // Covers the highest button, a name with commas and an empty name; any field that did not
    // survive formatting and parsing would break the equality.
    for (const StickButton& button : {StickButton{kGuid, 1, 1, "Stick"}, StickButton{kGuid, 3, 256, "A, B, C"},
                                      StickButton{kGuid, 2, 9, ""}}) {
        StickButton read;
        ASSERT_TRUE(sticks::ParseStickButton(sticks::FormatStickButton(button), read))
            << sticks::FormatStickButton(button);
        EXPECT_EQ(read, button);
    }
}

TEST(StickButtonText, LabelsNameTheDeviceAndTellIdenticalOnesApart) {
    // Order 1 shows no number, other orders add #n, and an empty name becomes "Unnamed device".
    EXPECT_EQ(sticks::StickButtonLabel({kGuid, 1, 5, "T.16000M"}), "T.16000M: button 5");
    EXPECT_EQ(sticks::StickButtonLabel({kGuid, 2, 5, "T.16000M"}), "T.16000M #2: button 5");
    EXPECT_EQ(sticks::StickButtonLabel({kGuid, 1, 3, ""}), "Unnamed device: button 3");
}

}  // namespace
