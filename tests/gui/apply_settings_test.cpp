/*
 * Builds a fresh ClientDialog from a parsed command line and an in-memory settings file through
 * ApplySettings, then checks the dialog's members, controls and engine levels. Apply parses the
 * arguments with the entries the program registers and wraps the text in a wxFileConfig. Only then
 * does it create the window, so each test calls Apply once before its checks. The cases cover
 * command-line values winning over the file, range checks, malformed text keeping the defaults,
 * clamping, and stick buttons read from the file alone.
 */
#include "app/apply_settings.h"
#include "app/command_line.h"
#include "app/settings_lookup.h"
#include "engine/voice_engine.h"
#include "ui/client_dialog.h"
#include "ui/stick_buttons.h"

#include "gui_helpers.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>

namespace {

// Applies a command line and a settings file to a fresh window.
class ApplySettingsTest : public ::testing::Test {
protected:
    void Apply(std::vector<const char*> args, const char* ini) {
        // wxCmdLineParser takes the first argument as the program name, so one is put in front and
        // the tests pass only options.
        args.insert(args.begin(), "zelm-client");
        wxCmdLineParser parser(static_cast<int>(args.size()), const_cast<char**>(args.data()));
        AddCommandLineEntries(parser);
        // Parse(false) prints no usage text on error. A nonzero result fails here and returns
        // before the window exists, which is why TearDown checks for null.
        ASSERT_EQ(parser.Parse(false), 0);
        wxStringInputStream stream(ini);
        wxFileConfig file(stream);
        window = new ClientDialog("Zelm Client");
        ApplySettings(*window, SettingsLookup(parser, &file));
    }

    void TearDown() override {
        if (window)
            window->Destroy();
        // Destroy deletes a top-level wx window only when pending events are handled, so they are
        // run before the next test starts.
        RunEventsFor(50);
        wxLog::SetLogLevel(wxLOG_Max);  // "log" off lowers it for the whole process
    }

    ClientDialog* window = nullptr;
};

}  // namespace

TEST_F(ApplySettingsTest, EveryOptionReachesItsSetting) {
    Apply({"-n", "Viper", "-U", "+6", "-t", "wave:3", "-F"},
          "nickname=Ghost\nserver=10.1.2.3\nport=\nfuzz=0\nduplex=1\nquick=1\nloudness=1\n"
          "nofx=1\nselfblock=1\nkey-hook=1\nuhf=251000\nvhf=124500\nword=abcdefghijkl\n"
          "outsiders=AWACS\nhum-level=-41\nhiss-level=-40\ntoneVol=-3\nvhfVol=3dB\n"
          "uhf-ear=LEFT\nvhf-ear=right\nguard-ear=both\ntransmit-limit=30\n");
    EXPECT_TRUE(window->IsShown());
    // "-n Viper" on the command line wins over nickname=Ghost in the file.
    EXPECT_EQ(window->nicknameText->GetValue(), "Viper");
    EXPECT_STREQ(window->loginNick, "Viper");
    EXPECT_STREQ(window->loginServer, "10.1.2.3");
    // An empty port= reads as 0, while port=99x in the next test keeps the default 9987.
    EXPECT_EQ(window->serverPort, 0);
    EXPECT_EQ(window->fuzzCount, 1);
    EXPECT_TRUE(window->halfDuplex);
    EXPECT_TRUE(window->hoppingNoise);
    EXPECT_TRUE(window->loudness);
    EXPECT_TRUE(window->noEffects);
    EXPECT_TRUE(window->selfBlock);
    EXPECT_TRUE(window->keyHookEnabled);
    EXPECT_EQ(window->uhfFreqText->GetValue(), "251000");
    EXPECT_EQ(window->vhfFreqText->GetValue(), "124500");
    // Only the first eight characters of word=abcdefghijkl are kept.
    EXPECT_STREQ(window->loginWord, "abcdefgh");
    EXPECT_EQ(window->outsidersMode, OutsidersAwacs);
    EXPECT_EQ(window->humLevelDb, -5);   // -41 is out of range
    EXPECT_EQ(window->hissLevelDb, -40);
    EXPECT_EQ(window->sidetoneMode, SidetoneWave);
    EXPECT_EQ(window->sidetoneIndex, 3u);
    EXPECT_EQ(window->engine->intercomLevel, 1957);
    EXPECT_EQ(window->engine->radioVolume[0], 0);  // GUARD follows UHF
    EXPECT_EQ(window->engine->radioVolume[2], 0);
    EXPECT_EQ(window->engine->radioVolume[1], 652);
    EXPECT_TRUE(window->forceLocalCheck->GetValue());
    // Ear names are matched without regard to case: "LEFT" and "right" both count.
    EXPECT_EQ(window->radioEar[0], EarLeft);
    EXPECT_EQ(window->radioEar[1], EarRight);
    EXPECT_EQ(window->radioEar[2], EarBoth);
    EXPECT_EQ(window->earChoice[0]->GetStringSelection(), "Left");
    EXPECT_EQ(window->earChoice[1]->GetStringSelection(), "Right");
    EXPECT_EQ(window->transmitLimitSeconds, 30);
    EXPECT_EQ(wxLog::GetLogLevel(), wxLOG_Error);  // "log" is off
}

TEST_F(ApplySettingsTest, UnreadableTextsKeepTheDefaults) {
    Apply({}, "fuzz=abc\nport=99x\nhum-level=0\ntone=Wave\ntoneVol=+6\nuhfVol=\nuhf-ear=centre\n"
              "transmit-limit=-5\n[client]\nnickname=Ghost\n");
    EXPECT_EQ(window->fuzzCount, 0);
    EXPECT_EQ(window->serverPort, 9987);
    EXPECT_EQ(window->humLevelDb, -5);
    EXPECT_EQ(window->sidetoneMode, SidetoneOff);
    EXPECT_EQ(window->engine->intercomLevel, 1304);  // toneVol is read only with a sidetone
    EXPECT_EQ(window->engine->radioVolume[0], 1304);  // an empty volume reads 0 dB
    // The nickname written under [client] is not read, so keys are looked up outside any group.
    EXPECT_STREQ(window->loginNick, "noname");
    EXPECT_FALSE(window->forceLocalCheck->GetValue());
    EXPECT_EQ(window->radioEar[0], EarBoth);
    // transmit-limit=-5 is rejected and the 120 s default stays.
    EXPECT_EQ(window->transmitLimitSeconds, 120);
}

TEST_F(ApplySettingsTest, FuzzIsClampedFromAbove) {
    Apply({"-f", "99"}, "");
    // 99 lies above the fuzz range and comes out as 15.
    EXPECT_EQ(window->fuzzCount, 15);
}

// The stick buttons come from the settings file only; a value that names no
// button binds none (the log says so).
TEST_F(ApplySettingsTest, StickButtonsAreBoundFromTheFileAndNonsenseIsLeftOut) {
    Apply({}, "uhf-button=garbage\nvhf-button=030000004f0400000ab1000000010000,2,4,Pedals\nguard-button=\n");
    ASSERT_TRUE(window->stickButtons);
    // Neither "garbage" nor an empty value binds a button.
    EXPECT_EQ(window->stickButtons->Describe(0), "No button");
    // The second field of the vhf value shows as "#2" and the third as the button number. No
    // attached device matches the identifier, so the text ends "(not plugged in)".
    EXPECT_EQ(window->stickButtons->Describe(1), "Pedals #2: button 4 (not plugged in)");
    EXPECT_EQ(window->stickButtons->Describe(2), "No button");
}
