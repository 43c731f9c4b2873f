// Push-to-talk on game controller buttons in a real window of this process:
// SDL virtual sticks are attached on the window's own stick reader, bound in
// the "Buttons" dialog, kept in a settings file and read back by a fresh
// window; against a real voice server with the radio check station, a held
// stick button is heard and played back, and an unplugged stick lets go.
#include "app/apply_settings.h"
#include "app/command_line.h"
#include "app/settings_lookup.h"
#include "engine/voice_engine.h"
#include "sticks/stick_button.h"
#include "ui/buttons_dialog.h"
#include "ui/client_dialog.h"
#include "ui/control_ids.h"
#include "ui/stick_buttons.h"

#include "gui_helpers.h"
#include "sound_check.h"
#include "virtual_sticks.h"
#include "voice_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using Clock = std::chrono::steady_clock;

const char* kStick = "Zelm Test Stick";
const int kWaitMs = 20000;  // for what comes within milliseconds on an idle machine

// Keeps every line the GUI thread logs.
class LogLines : public wxLog {
public:
    int Count(const std::string& text) const {
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }
    std::vector<std::string> lines;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { lines.push_back(text.utf8_string()); }
};

class StickButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = soundcheck::makeTempFolder("zelm-sticks");
        setenv("ZELM_AUDIO_DIR", folder_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        soundcheck::writeWav(folder_ + "/capture.wav", soundcheck::tone(700, 1.0, 8000));
        iniPath_ = folder_ + "/Zelm Client.ini";
        previousLog_ = wxLog::SetActiveTarget(&log);
    }
    void TearDown() override {
        CloseWindow();
        wxLog::SetActiveTarget(previousLog_);
        wxLog::SetLogLevel(wxLOG_Max);
        unsetenv("ZELM_AUDIO_DIR");
        unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(folder_);
    }

    // A window whose settings file is the test's own; with `apply`, started
    // as the client starts, reading it.
    void OpenWindow(bool apply = false) {
        window = new ClientDialog("Zelm Client");
        window->Show(true);
        window->keepSetting = [this](const wxString& key, const wxString& value) {
            return KeepSetting(wxString::FromUTF8(iniPath_), key, value);
        };
        if (apply) {
            const char* args[] = {"zelm-client"};
            wxCmdLineParser parser(1, const_cast<char**>(args));
            AddCommandLineEntries(parser);
            ASSERT_EQ(parser.Parse(false), 0);
            ApplySettings(*window, SettingsLookup(parser, settings_));
            wxLog::SetLogLevel(wxLOG_Max);  // without "log" it drops our lines
        }
        sticks = std::make_unique<VirtualSticks>(window->stickButtons->Reader());
    }
    // Gone as a restart takes the window and the settings file read.
    void CloseWindow() {
        sticks.reset();
        if (window) {
            if (window->engine)
                window->engine->Disconnect();
            window->Destroy();
            window = nullptr;
            RunEventsFor(50);
        }
        delete settings_;
        settings_ = nullptr;
    }
    void ReadSettingsFile() {
        settings_ = new wxFileConfig(wxEmptyString, wxEmptyString, wxString::FromUTF8(iniPath_), wxEmptyString,
                                     wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
    }
    // The value of `key` in the settings file on disk, "" when absent.
    std::string FileValue(const char* key) const {
        wxFileConfig file(wxEmptyString, wxEmptyString, wxString::FromUTF8(iniPath_), wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
        wxString text;
        return ReadSettingText(&file, key, text) ? text.utf8_string() : std::string();
    }

    bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
        const auto start = Clock::now();
        while (!done()) {
            if (Clock::now() - start > std::chrono::milliseconds(ms))
                return false;
            RunEventsFor(10);
        }
        return true;
    }
    // Attaches a stick and waits until the window has it; its device number.
    int Attach() {
        const int plugged = log.Count(std::string(kStick) + " plugged in");
        const int device = sticks->Attach(kStick, 12);
        EXPECT_GE(device, 0);
        EXPECT_TRUE(WaitUntil([&] { return log.Count(std::string(kStick) + " plugged in") > plugged; }));
        return device;
    }
    // The stick's GUID, as the window logged it.
    std::string Guid() const {
        const std::string mark = std::string(kStick) + " plugged in (GUID ";
        for (const std::string& line : log.lines) {
            const size_t at = line.find(mark);
            if (at != std::string::npos)
                return line.substr(at + mark.size(), 32);
        }
        return "";
    }
    // Sets a button and lets the window take what the reader handed on.
    void Set(int device, int button, bool pressed) {
        ASSERT_TRUE(sticks->SetButton(device, button, pressed));
        RunEventsFor(10);
    }
    bool Keyed(int radio) const { return window->engine->pushTalkPressed[radio]; }
    // F1 pressed or released, as the window gets it from the desktop.
    void F1(bool pressed) {
        wxKeyEvent key(pressed ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
        key.m_keyCode = WXK_F1;
        window->GetEventHandler()->ProcessEvent(key);
    }
    // A fresh window connected to `server`, UHF on the radio check's
    // frequency, a stick attached with its button 3 bound to UHF; the stick.
    int ConnectWithStick(ScriptedVoiceServer& server) {
        const unsigned port = freePort(3);
        EXPECT_TRUE(server.Start(port));
        OpenWindow();
        window->serverText->SetValue("127.0.0.1");
        window->nicknameText->SetValue("Stick");
        CopyLoginWord(window->loginWord, VoiceServer::kWord);
        window->serverPort = static_cast<int32_t>(port);
        wxCommandEvent connect(wxEVT_BUTTON, ID_CONNECT);
        window->ConnectButton(connect);
        EXPECT_TRUE(WaitUntil([&] { return window->statusText->GetValue() == "Connected"; }));
        window->uhfFreqText->SetValue("300000");
        wxCommandEvent tune(wxEVT_BUTTON, ID_UHF_CHANGE);
        window->ConnectButton(tune);
        const int stick = Attach();
        window->stickButtons->Bind(0, sticks::StickButton{Guid(), 1, 3, kStick});
        return stick;
    }
    // What the station played back since `from` samples of playback.wav:
    // waits for 4 s more of it and returns its loud runs.
    std::vector<soundcheck::Run> Replies(size_t from, std::vector<int16_t>& output) {
        const std::string playback = folder_ + "/playback.wav";
        EXPECT_TRUE(WaitUntil([&] { return soundcheck::readWav(playback).size() >= from + 4 * 48000; }));
        output = soundcheck::readWav(playback);
        return soundcheck::loudRuns(output, 1000, 3, 50);
    }
    static void Click(wxButton* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    static std::string Text(const wxStaticText* text) { return text->GetLabel().utf8_string(); }

    ClientDialog* window = nullptr;
    std::unique_ptr<VirtualSticks> sticks;
    LogLines log;
    std::string folder_;

private:
    std::string iniPath_;
    wxFileConfig* settings_ = nullptr;
    wxLog* previousLog_ = nullptr;
};

}  // namespace

TEST_F(StickButtonsTest, BoundInTheDialogKeptInTheSettingsFileAndBoundAgainAfterARestart) {
    OpenWindow();
    int stick = Attach();
    Set(stick, 2, true);  // a mode switch that always reports pressed

    auto* dialog = new ButtonsDialog(*window);
    dialog->Show();
    EXPECT_EQ(Text(dialog->bindingTexts[0]), "No button");
    Click(dialog->pressButtons[0]);
    EXPECT_EQ(Text(dialog->bindingTexts[0]), "Press a button on a game controller\u2026");
    EXPECT_FALSE(dialog->pressButtons[0]->IsEnabled());
    Set(stick, 2, false);
    Set(stick, 2, true);
    EXPECT_EQ(Text(dialog->bindingTexts[0]), "Press a button on a game controller\u2026") << "held at the start";
    Set(stick, 5, true);
    ASSERT_TRUE(WaitUntil([&] { return Text(dialog->bindingTexts[0]) == "Zelm Test Stick: button 5"; }));
    EXPECT_FALSE(window->uhfActiveCheck->GetValue()) << "the press that binds transmits nothing";
    Set(stick, 5, false);
    sticks::StickButton kept;
    ASSERT_TRUE(sticks::ParseStickButton(FileValue("uhf-button"), kept)) << FileValue("uhf-button");
    EXPECT_EQ(kept, (sticks::StickButton{Guid(), 1, 5, kStick}));
    EXPECT_EQ(log.Count("StickButtons: UHF bound to Zelm Test Stick: button 5"), 1);

    // Bound, it keys its radio at once, as F1 would.
    Set(stick, 5, true);
    EXPECT_TRUE(window->uhfActiveCheck->GetValue());
    Set(stick, 5, false);
    EXPECT_FALSE(window->uhfActiveCheck->GetValue());

    // VHF bound and cleared again.
    Click(dialog->pressButtons[1]);
    Set(stick, 6, true);
    ASSERT_TRUE(WaitUntil([&] { return Text(dialog->bindingTexts[1]) == "Zelm Test Stick: button 6"; }));
    Set(stick, 6, false);
    EXPECT_FALSE(FileValue("vhf-button").empty());
    Click(dialog->clearButtons[1]);
    EXPECT_EQ(Text(dialog->bindingTexts[1]), "No button");
    EXPECT_EQ(FileValue("vhf-button"), "");
    EXPECT_EQ(Text(dialog->troubleText), "");
    RunEventsFor(100);
    EXPECT_TRUE(SaveWindowPicture(dialog, ZELM_ARTIFACT_DIR, "buttons-dialog.png"));

    // A settings file that cannot be written: the binding holds for now, and
    // the dialog says it was not kept.
    const wxString nowhere = wxString::FromUTF8(folder_ + "/missing/Zelm Client.ini");
    window->keepSetting = [&](const wxString& key, const wxString& value) { return KeepSetting(nowhere, key, value); };
    Click(dialog->pressButtons[2]);
    Set(stick, 7, true);
    ASSERT_TRUE(WaitUntil([&] { return Text(dialog->bindingTexts[2]) == "Zelm Test Stick: button 7"; }));
    Set(stick, 7, false);
    std::string trouble = Text(dialog->troubleText);
    std::replace(trouble.begin(), trouble.end(), '\n', ' ');  // wrapped to the dialog's width
    EXPECT_EQ(trouble, "guard-button not kept in the settings file: cannot write " + nowhere.utf8_string() +
                           "; it holds until the client ends");
    EXPECT_EQ(FileValue("guard-button"), "");
    Set(stick, 7, true);
    EXPECT_TRUE(window->guardActiveCheck->GetValue());
    Set(stick, 7, false);
    dialog->Destroy();

    // A restart: the stick goes with the old process's devices.
    CloseWindow();
    ReadSettingsFile();
    OpenWindow(true);
    ASSERT_TRUE(window->stickButtons);
    EXPECT_EQ(window->stickButtons->Describe(0), "Zelm Test Stick: button 5 (not plugged in)");
    EXPECT_EQ(window->stickButtons->Describe(1), "No button");
    stick = Attach();
    EXPECT_EQ(window->stickButtons->Describe(0), "Zelm Test Stick: button 5");
    Set(stick, 5, true);
    EXPECT_TRUE(window->uhfActiveCheck->GetValue());
    Set(stick, 5, false);
    EXPECT_FALSE(window->uhfActiveCheck->GetValue());
}

TEST_F(StickButtonsTest, AHeldStickButtonIsHeardAndAnUnpluggedStickLetsGoAtOnce) {
    ScriptedVoiceServer server("--radio-check " ZELM_RADIO_CHECK);
    int stick = ConnectWithStick(server);
    ASSERT_FALSE(HasFailure());
    Set(stick, 3, true);
    ASSERT_TRUE(WaitUntil([&] { return Keyed(0); }));
    EXPECT_TRUE(window->uhfActiveCheck->GetValue());
    EXPECT_FALSE(Keyed(1) || Keyed(2));
    // Under the simulator's control its own key, off, does not end it.
    window->simClient.PushTalk(false, 0);
    EXPECT_TRUE(Keyed(0));
    RunEventsFor(1500);
    Set(stick, 3, false);
    ASSERT_TRUE(WaitUntil([&] { return !Keyed(0); }));

    // The station plays it back half a second after it ends.
    const size_t released = soundcheck::readWav(folder_ + "/playback.wav").size();
    std::vector<int16_t> output;
    const std::vector<soundcheck::Run> replies = Replies(released, output);
    ASSERT_EQ(replies.size(), 1u) << "played back once";
    EXPECT_GE(replies[0].first * 480, released) << "after the release";
    EXPECT_NEAR(soundcheck::dominantFrequency(output, replies[0].first * 480, replies[0].blocks * 480), 700, 20);

    // Unplugged while held: released at once, and said once.
    Set(stick, 3, true);
    ASSERT_TRUE(WaitUntil([&] { return Keyed(0); }));
    ASSERT_TRUE(sticks->Detach(stick));
    ASSERT_TRUE(WaitUntil([&] { return !Keyed(0); }));
    EXPECT_FALSE(window->uhfActiveCheck->GetValue());
    EXPECT_EQ(log.Count("StickButtons: Zelm Test Stick unplugged while its button held UHF: transmission released"),
              1);
    EXPECT_EQ(window->stickButtons->Describe(0), "Zelm Test Stick: button 3 (not plugged in)");

    // Plugged back, it works again.
    stick = Attach();
    Set(stick, 3, true);
    ASSERT_TRUE(WaitUntil([&] { return Keyed(0); }));
    Set(stick, 3, false);
    ASSERT_TRUE(WaitUntil([&] { return !Keyed(0); }));
}

// F1 and a stick button both hold UHF: letting go of one leaves the radio on
// the air for the other, and the station plays back one whole transmission.
TEST_F(StickButtonsTest, AKeyLetGoWhileAStickButtonHoldsTheRadioKeepsItOnTheAir) {
    ScriptedVoiceServer server("--radio-check " ZELM_RADIO_CHECK);
    const int stick = ConnectWithStick(server);
    ASSERT_FALSE(HasFailure());

    Set(stick, 3, true);
    ASSERT_TRUE(WaitUntil([&] { return Keyed(0); }));
    F1(true);
    F1(false);
    EXPECT_TRUE(Keyed(0)) << "the button still holds it";
    EXPECT_TRUE(window->uhfActiveCheck->GetValue()) << "the box shows it on the air";
    RunEventsFor(2000);
    Set(stick, 3, false);
    ASSERT_TRUE(WaitUntil([&] { return !Keyed(0); }));
    EXPECT_FALSE(window->uhfActiveCheck->GetValue());

    std::vector<int16_t> output;
    const std::vector<soundcheck::Run> replies =
        Replies(soundcheck::readWav(folder_ + "/playback.wav").size(), output);
    ASSERT_EQ(replies.size(), 1u) << "one transmission, played back once";
    // Held 2 s after the key let go; a release by the key would leave a few
    // blocks at most.
    EXPECT_GE(replies[0].blocks, 150u);
    EXPECT_NEAR(soundcheck::dominantFrequency(output, replies[0].first * 480, replies[0].blocks * 480), 700, 20);

    // And the other way round: the key holds while the button comes and goes.
    const auto buttonHolds = [&] { return window->engine->Holds(0, TalkHolder::Stick); };
    F1(true);
    Set(stick, 3, true);
    ASSERT_TRUE(WaitUntil(buttonHolds));
    Set(stick, 3, false);
    ASSERT_TRUE(WaitUntil([&] { return !buttonHolds(); }));
    EXPECT_TRUE(Keyed(0)) << "F1 still holds it";
    F1(false);
    EXPECT_FALSE(Keyed(0));
    EXPECT_FALSE(window->uhfActiveCheck->GetValue());
}
