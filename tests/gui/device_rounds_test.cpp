// Twenty rounds of Connect and Disconnect through the window, with the
// headset chosen from the list, on a PulseAudio of the test's own and a
// voice server of the test's own: every round the radios come up and play
// on the headset, never on the desktop's speakers, and nothing is left
// behind from one round to the next.
#include "engine/voice_engine.h"
#include "ui/client_dialog.h"
#include "ui/control_ids.h"

#include "gui_helpers.h"
#include "pulse_server.h"
#include "voice_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <wx/listbox.h>
#include <wx/textctrl.h>

namespace {

using Clock = std::chrono::steady_clock;

// The number of playback streams on each sink, by the sink's name.
std::map<std::string, int> StreamsPerSink(PulseServer& server) {
    std::string sinks, inputs;
    std::map<std::string, std::string> nameOf;  // index to name
    std::map<std::string, int> streams;
    if (server.Pactl({"list", "short", "sinks"}, &sinks) != 0 ||
        server.Pactl({"list", "short", "sink-inputs"}, &inputs) != 0)
        return streams;
    std::istringstream sinkLines(sinks);
    for (std::string line; std::getline(sinkLines, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        nameOf[index] = name;
        streams[name] = 0;
    }
    std::istringstream inputLines(inputs);
    for (std::string line; std::getline(inputLines, line);) {
        std::istringstream fields(line);
        std::string index, sink;
        fields >> index >> sink;
        ++streams[nameOf[sink]];
    }
    return streams;
}

}  // namespace

TEST(DeviceRoundsTest, TwentyRoundsKeepTheChosenHeadset) {
    PulseServer sound;
    ASSERT_TRUE(sound.Start({"module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
                             "module-null-sink sink_name=headset sink_properties=device.description=Headset",
                             sound.NullSource("mic")}));
    ASSERT_EQ(sound.Pactl({"set-default-sink", "speakers"}), 0);
    const unsigned port = freePort(3);
    ASSERT_NE(port, 0u);
    ScriptedVoiceServer voice;
    ASSERT_TRUE(voice.Start(port));
    const std::string config = ::testing::TempDir() + "zelm-rounds-config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    ClientDialog* window = new ClientDialog("Zelm Client");
    window->Show(true);
    window->serverText->SetValue("127.0.0.1");
    window->nicknameText->SetValue("Rounds");
    CopyLoginWord(window->loginWord, VoiceServer::kWord);
    window->serverPort = static_cast<int32_t>(port);
    window->connectionLimit = 0;  // sixty connections in a minute: the server's autoban is off
    const int headset = window->playbackList->FindString("Headset");
    ASSERT_NE(headset, wxNOT_FOUND);
    window->playbackList->SetSelection(headset);
    wxCommandEvent choice(wxEVT_LISTBOX, wxID_ANY);
    window->OnChangeSoundDevice(choice);

    const auto status = [&] { return window->statusText->GetValue().utf8_string(); };
    const auto press = [&] {
        wxCommandEvent click(wxEVT_BUTTON, ID_CONNECT);
        window->ConnectButton(click);
        RunEventsFor(20);
    };
    std::map<std::string, int> first;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        press();
        const auto start = Clock::now();
        while (status() != "Connected" && Clock::now() - start < std::chrono::seconds(20))
            RunEventsFor(20);
        ASSERT_EQ(status(), "Connected");
        for (int radio = 0; radio < RADIO_COUNT; ++radio)
            EXPECT_TRUE(window->engine->RadioConnected(radio)) << radio;
        const std::map<std::string, int> streams = StreamsPerSink(sound);
        EXPECT_GE(streams.at("headset"), 1);
        EXPECT_EQ(streams.at("speakers"), 0);
        if (round == 0)
            first = streams;
        EXPECT_EQ(streams, first) << "streams left behind by earlier rounds";
        press();
        ASSERT_EQ(status(), "No connection");
    }
    window->Destroy();
    RunEventsFor(50);
    unsetenv("XDG_CONFIG_HOME");
}
