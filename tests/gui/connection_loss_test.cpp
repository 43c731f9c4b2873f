// A real window in this process against a voice server of the test's own,
// which the test kills and starts again: what the window shows is read back
// from its controls.
#include "engine/voice_engine.h"
#include "ui/client_dialog.h"
#include "ui/control_ids.h"

#include "gui_helpers.h"
#include "voice_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

namespace {

using Clock = std::chrono::steady_clock;


int64_t ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

class ConnectionLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        audioDir_ = ::testing::TempDir() + "zelm-loss-audio";
        std::filesystem::create_directories(audioDir_);
        setenv("ZELM_AUDIO_DIR", audioDir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", audioDir_.c_str(), 1);  // the servers met are remembered there
        port = freePort(3);
        ASSERT_NE(port, 0u);
    }
    void TearDown() override {
        if (window) {
            if (window->engine)
                window->engine->Disconnect();
            window->Destroy();
            RunEventsFor(50);
        }
        unsetenv("ZELM_AUDIO_DIR");
        unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(audioDir_);
    }

    void OpenWindow(const std::string& nickname) {
        window = new ClientDialog("Zelm Client");
        window->Show(true);
        window->serverText->SetValue("127.0.0.1");
        window->nicknameText->SetValue(nickname);
        CopyLoginWord(window->loginWord, VoiceServer::kWord);
        window->serverPort = static_cast<int32_t>(port);
    }
    void Press(int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        window->ConnectButton(click);
        RunEventsFor(20);
    }
    // Runs the window's events until `done` or `ms` pass.
    bool WaitUntil(const std::function<bool()>& done, int ms) {
        const auto start = Clock::now();
        while (!done()) {
            if (ElapsedMs(start) > ms)
                return false;
            RunEventsFor(20);
        }
        return true;
    }
    std::string Status() const { return window->statusText->GetValue().utf8_string(); }
    std::string Button() const { return window->connectButton->GetLabel().utf8_string(); }
    // The radio is connected and, as the server told it, in the channel of `frequency`.
    bool OnFrequency(int radio, const char* frequency) const {
        CVoiceEngine& engine = *window->engine;
        const VoiceChannelId id = engine.GetChannelID(frequency, radio);
        VoiceChannelId where = 0;
        return engine.radioConnected[radio] && id != 0 &&
               voice_getChannelOfClient(engine.handler[radio], engine.ownClientId[radio], &where) == VOICE_OK &&
               where == id;
    }
    bool AllOnTheirFrequencies() const {
        return OnFrequency(0, "251000") && OnFrequency(1, "124500") && OnFrequency(2, "243000");
    }

    unsigned port = 0;
    ClientDialog* window = nullptr;

private:
    std::string audioDir_;
};

}  // namespace

TEST_F(ConnectionLossTest, ServerKilledMidFlightIsShownAtOnceAndTheRadiosComeBackByThemselves) {
    ScriptedVoiceServer server;
    ASSERT_TRUE(server.Start(port));
    OpenWindow("Loss");
    Press(ID_CONNECT);
    ASSERT_EQ(Status(), "Connected");
    window->uhfFreqText->SetValue("251000");
    Press(ID_UHF_CHANGE);
    window->vhfFreqText->SetValue("124500");
    Press(ID_VHF_CHANGE);
    ASSERT_TRUE(WaitUntil([&] { return AllOnTheirFrequencies(); }, 5000));
    // Transmitting on UHF when the server goes.
    window->uhfActiveCheck->SetValue(true);
    wxCommandEvent tick(wxEVT_CHECKBOX, ID_UHF_ACTIVE);
    window->OnActiveCheckBox(tick);
    ASSERT_TRUE(window->engine->pushTalkPressed[0]);

    const auto killed = Clock::now();
    ASSERT_TRUE(server.Kill());
    ASSERT_TRUE(WaitUntil([&] { return Button() == "Connect"; }, 1000)) << Status();
    EXPECT_LE(ElapsedMs(killed), 1000);
    EXPECT_EQ(Status().rfind("Connection lost", 0), 0u) << Status();
    EXPECT_FALSE(window->uhfActiveCheck->GetValue());
    EXPECT_FALSE(window->engine->pushTalkPressed[0]);
    EXPECT_FALSE(window->uhfChangeButton->IsEnabled());
    EXPECT_FALSE(window->guardActiveCheck->IsEnabled());
    EXPECT_TRUE(window->serverText->IsEnabled());

    // Down for a few seconds; then back on the same database.
    RunEventsFor(1500);
    ASSERT_TRUE(server.Start(port));
    const auto back = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return AllOnTheirFrequencies(); }, 40000)) << Status();
    const int64_t returnMs = ElapsedMs(back);
    std::printf("measured: all three radios back on their frequencies %lld ms after the server accepted "
                "connections again\n",
                static_cast<long long>(returnMs));
    // Attempts 1 s, 2 s and 4 s apart (a tenth either way) have run into the
    // restart: the next one comes within one such step, and then 1 s to connect.
    EXPECT_LE(returnMs, 4400 + 1000);
    EXPECT_EQ(Status(), "Connected");
    EXPECT_EQ(Button(), "Disconnect");
    EXPECT_TRUE(window->uhfChangeButton->IsEnabled());
    // Nothing latched: no radio transmits until a key is pressed again.
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        EXPECT_FALSE(window->engine->pushTalkPressed[radio]);
    EXPECT_FALSE(window->uhfActiveCheck->GetValue());

    // The player's own Disconnect is no loss: nothing comes back.
    Press(ID_CONNECT);
    EXPECT_EQ(Status(), "No connection");
    EXPECT_FALSE(window->connectionTimer.IsRunning());
    RunEventsFor(1500);
    EXPECT_FALSE(window->engine->AnyRadioConnected());
}

TEST_F(ConnectionLossTest, StockAutobanNeverLocksThePlayerOut) {
    // Mumble's default: 10 connections from one address within 120 s, and
    // the address is ignored for minutes.
    // The script's own readiness checks connect from 127.0.0.1: the client
    // comes from ::1, an address of its own.
    ScriptedVoiceServer server("--autoban stock --host '127.0.0.1 ::1'");
    ASSERT_TRUE(server.Start(port));
    OpenWindow("Restless");
    window->serverText->SetValue("::1");
    for (int round = 0; round < 3; ++round) {
        Press(ID_CONNECT);
        ASSERT_EQ(Status(), "Connected") << "round " << round;
        Press(ID_CONNECT);
        ASSERT_EQ(Status(), "No connection");
    }
    // The fourth connect would take the tenth to twelfth connections: it waits.
    Press(ID_CONNECT);
    EXPECT_EQ(Status().rfind("Waiting ", 0), 0u) << Status();
    EXPECT_NE(Status().find(": server connection limit"), std::string::npos) << Status();
    EXPECT_EQ(Button(), "Connect");
    EXPECT_TRUE(window->connectionTimer.IsRunning());
    EXPECT_FALSE(window->engine->AnyRadioConnected());
    RunEventsFor(500);
    EXPECT_EQ(server.LogCount("New connection") - server.LogCount("New connection: 127.0.0.1"), 9);
    EXPECT_EQ(server.LogCount("Ignoring connection"), 0);
}

using ConnectedWindowTest = ConnectionLossTest;

// What a player sees once connected and tuned to the radio check frequency,
// kept as a picture for the README.
TEST_F(ConnectedWindowTest, TunedToTheRadioCheckAndPictured) {
    ScriptedVoiceServer server;
    ASSERT_TRUE(server.Start(port));
    OpenWindow("Viper");
    Press(ID_CONNECT);
    ASSERT_EQ(Status(), "Connected");
    window->uhfFreqText->SetValue("300000");
    Press(ID_UHF_CHANGE);
    ASSERT_TRUE(WaitUntil([&] { return OnFrequency(0, "300000") && OnFrequency(2, "243000"); }, 5000));
    EXPECT_EQ(Button(), "Disconnect");
    EXPECT_TRUE(window->uhfActiveCheck->IsEnabled());
    EXPECT_TRUE(window->guardActiveCheck->IsEnabled());
    RunEventsFor(200);
    EXPECT_TRUE(SaveWindowPicture(window, ZELM_ARTIFACT_DIR, "client-window-connected.png"));
}
