// A real window in this process against a voice server of the test's own,
// which the test kills and starts again: what the window shows is read back
// from its controls.
#include "engine/voice_engine.h"
#include "ui/client_dialog.h"
#include "ui/control_ids.h"

#include "gui_helpers.h"
#include "simlink/supervision.h"
#include "voice_server.h"
#include "connection_timing.h"
#include "sim_stand_in.h"
#include "window_pinger.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

namespace {

using Clock = std::chrono::steady_clock;


int64_t ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Takes TCP connections on three ports and never says a word: a server that
// hangs once it has accepted. Keeps when each connection came.
class SilentListener {
public:
    bool Start(unsigned port) {
        for (unsigned offset = 0; offset < 3; ++offset) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port + offset));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            listeners_.push_back(fd);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
                CloseListeners();
                return false;
            }
        }
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    ~SilentListener() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        CloseListeners();
        for (int fd : accepted_)
            close(fd);
    }
    // When each connection to the first port (UHF's) came.
    std::vector<Clock::time_point> UhfConnections() {
        std::lock_guard<std::mutex> lock(mutex_);
        return uhf_;
    }

private:
    void CloseListeners() {
        for (int fd : listeners_) {
            if (fd >= 0)
                close(fd);
        }
        listeners_.clear();
    }
    void Run() {
        while (!stop_) {
            pollfd fds[3] = {};
            for (size_t i = 0; i < listeners_.size(); ++i)
                fds[i] = {listeners_[i], POLLIN, 0};
            if (poll(fds, 3, 20) <= 0)
                continue;
            for (size_t i = 0; i < listeners_.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                const int fd = accept4(listeners_[i], nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                std::lock_guard<std::mutex> lock(mutex_);
                accepted_.push_back(fd);
                if (i == 0)
                    uhf_.push_back(Clock::now());
            }
        }
    }
    std::vector<int> listeners_, accepted_;
    std::vector<Clock::time_point> uhf_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A hung server is found out after a handshake of 3 s, for as long as it lives.
struct ShortHandshake {
    static constexpr int64_t kMs = 3000;
    ShortHandshake() {
        voicelib::ConnectionTiming timing = usual;
        timing.handshake = std::chrono::milliseconds(kMs);
        voicelib::setConnectionTiming(timing);
    }
    ~ShortHandshake() { voicelib::setConnectionTiming(usual); }
    const voicelib::ConnectionTiming usual = voicelib::connectionTiming();
};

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
    // The gaps between connections a hung server took: each attempt waits out
    // the handshake's limit, then the back-off of 1 s, 2 s, 4 s...
    static void ExpectBackOff(const std::vector<Clock::time_point>& connections, int64_t handshakeMs,
                              int64_t firstBackOffMs) {
        for (size_t i = 1; i < connections.size(); ++i) {
            const int64_t gap =
                std::chrono::duration_cast<std::chrono::milliseconds>(connections[i] - connections[i - 1]).count();
            const int64_t backOff = firstBackOffMs << (i - 1);
            EXPECT_GE(gap, handshakeMs + backOff * 9 / 10) << "connection " << i;
        }
    }
    std::string Button() const { return window->connectButton->GetLabel().utf8_string(); }
    // The radio is connected and, as the server told it, in the channel of `frequency`.
    bool OnFrequency(int radio, const char* frequency) const {
        CVoiceEngine& engine = *window->engine;
        const VoiceChannelId id = engine.GetChannelID(frequency, radio);
        VoiceChannelId where = 0;
        return engine.RadioConnected(radio) && id != 0 &&
               voice_getChannelOfClient(engine.handler[radio], engine.ownClientId[radio], &where) == VOICE_OK &&
               where == id;
    }
    // Presses Connect and lets the radios come up, one after another.
    bool ConnectAndWait() {
        Press(ID_CONNECT);
        return WaitUntil([&] { return Status() == "Connected"; }, 20000);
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
    ASSERT_TRUE(ConnectAndWait()) << Status();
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
    ASSERT_TRUE(WaitUntil([&] { return Status().rfind("Connection lost", 0) == 0; }, 1000)) << Status();
    EXPECT_LE(ElapsedMs(killed), 1000);
    // The button stops the reconnection the status announces.
    EXPECT_EQ(Button(), "Disconnect");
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
        ASSERT_TRUE(ConnectAndWait()) << "round " << round << ": " << Status();
        Press(ID_CONNECT);
        ASSERT_EQ(Status(), "No connection");
    }
    // The fourth connect would take the tenth to twelfth connections: it waits.
    Press(ID_CONNECT);
    EXPECT_EQ(Status().rfind("Waiting ", 0), 0u) << Status();
    EXPECT_NE(Status().find(": server connection limit"), std::string::npos) << Status();
    EXPECT_EQ(Button(), "Disconnect");  // it stops the wait
    EXPECT_TRUE(window->connectionTimer.IsRunning());
    EXPECT_FALSE(window->engine->AnyRadioConnected());
    RunEventsFor(500);
    EXPECT_EQ(server.LogCount("New connection") - server.LogCount("New connection: 127.0.0.1"), 9);
    EXPECT_EQ(server.LogCount("Ignoring connection"), 0);
}

// A server that accepts and then never answers: the window goes on
// answering the desktop while the radios try again on their back-off, and
// Disconnect stops the trying.
TEST_F(ConnectionLossTest, AHungServerNeverFreezesTheWindowAndIsRetriedOnTheBackOff) {
    const ShortHandshake handshake;

    ScriptedVoiceServer server;
    ASSERT_TRUE(server.Start(port));
    OpenWindow("Hung");
    ASSERT_TRUE(ConnectAndWait()) << Status();
    ASSERT_TRUE(server.Kill());
    SilentListener hung;
    // The killed server's ports are free once the kernel has let them go.
    ASSERT_TRUE(WaitUntil([&] { return hung.Start(port); }, 10000));
    {
        WindowPinger pinger(XWindowOf(window));
        ASSERT_TRUE(pinger.Started());
        const auto start = Clock::now();
        ASSERT_TRUE(WaitUntil([&] { return hung.UhfConnections().size() >= 3; }, 30000)) << Status();
        EXPECT_EQ(Button(), "Disconnect");
        Press(ID_CONNECT);
        EXPECT_EQ(Button(), "Connect");
        EXPECT_EQ(Status(), "No connection");
        // A frozen window would have kept a ping for the handshake's 3 s.
        EXPECT_LT(pinger.LongestMs(), 1000);
        EXPECT_GE(pinger.Answered(), ElapsedMs(start) / 100 / 2);
        std::printf("measured: the longest answer to a ping while retrying a hung server: %lld ms (%d pings)\n",
                    static_cast<long long>(pinger.LongestMs()), pinger.Answered());
    }
    ExpectBackOff(hung.UhfConnections(), ShortHandshake::kMs, 2000);
    // Stopped means stopped: nothing more reaches the hung host.
    const size_t made = hung.UhfConnections().size();
    RunEventsFor(5000);
    EXPECT_EQ(hung.UhfConnections().size(), made);
}

// The same under the simulator's control: its supervision states the wish
// every 50 ms, and the client keeps to its back-off all the same.
TEST_F(ConnectionLossTest, UnderTheSimulatorAHungServerIsRetriedOnTheBackOffToo) {
    const ShortHandshake handshake;

    SilentListener hung;
    ASSERT_TRUE(hung.Start(port));
    OpenWindow("HungSim");
    // The test is the simulator's supervision: no check of the window's own
    // gives the control back for want of a running simulator.
    window->checkTimer.Stop();
    window->simInControl = true;
    simlink::RadioClientControl area{};
    area.controlEnabled = 1;
    std::snprintf(area.serverAddress, sizeof area.serverAddress, "127.0.0.1");
    std::snprintf(area.callsign, sizeof area.callsign, "HungSim");
    std::snprintf(area.accessWord, sizeof area.accessWord, "%s", VoiceServer::kWord);
    for (int radio = 0; radio < 3; ++radio)
        area.radios[radio].frequency = radio == 2 ? 243000 : 251000 + radio;
    {
        WindowPinger pinger(XWindowOf(window));
        ASSERT_TRUE(pinger.Started());
        const auto start = Clock::now();
        int ticks = 0;
        while (hung.UhfConnections().size() < 3 && ElapsedMs(start) < 30000) {
            simlink::ProcessAnyUpdates(area, window->simClient, window->simSettings, window->morvane);
            ++ticks;
            RunEventsFor(50);
        }
        EXPECT_GE(ticks, 100);
        EXPECT_LT(pinger.LongestMs(), 1000);
        std::printf("measured: under the simulator, the longest answer to a ping: %lld ms\n",
                    static_cast<long long>(pinger.LongestMs()));
    }
    ASSERT_GE(hung.UhfConnections().size(), 3u) << Status();
    ExpectBackOff(hung.UhfConnections(), ShortHandshake::kMs, 1000);
    window->engine->Disconnect();
}

// The simulator's session for the window and the stand-in: a folder of the
// test's own as XDG_RUNTIME_DIR while it lives.
struct SimulatorSession {
    SimulatorSession() {
        std::filesystem::create_directories(path);
        if (const char* was = std::getenv("XDG_RUNTIME_DIR"))
            previous = was;
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~SimulatorSession() {
        if (previous.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
        std::filesystem::remove_all(path);
    }
    const std::string path = ::testing::TempDir() + "zelm-hang-session";
    std::string previous;
};

// The simulator (talvex-sim) in charge when the server hangs: first it stops
// answering on the connections it has while the simulator tunes the radios
// and changes the login, then it is gone and its address takes connections
// without a word while the radios try again, and the simulator quits. The
// window answers the desktop's pings throughout.
TEST_F(ConnectionLossTest, UnderTheSimulatorAServerThatHangsNeverHoldsTheWindow) {
    const ShortHandshake handshake;
    const SimulatorSession session;
    ScriptedVoiceServer server;
    ASSERT_TRUE(server.Start(port));
    OpenWindow("Local");
    SimStandIn sim;
    ASSERT_TRUE(sim.Start(session.path));
    WindowPinger pinger(XWindowOf(window));
    ASSERT_TRUE(pinger.Started());
    sim.Send(std::string("server 127.0.0.1\nword ") + VoiceServer::kWord +
             "\ncallsign HANG\nfreq uhf 251000\nfreq vhf 124000\nfreq guard 243000\ncontrol 1");
    // Taken over within a check period of 5 s, then connected and tuned.
    ASSERT_TRUE(WaitUntil([&] { return OnFrequency(0, "251000") && OnFrequency(1, "124000") && OnFrequency(2, "243000"); },
                          30000))
        << Status();

    ASSERT_TRUE(server.Hang(true));
    sim.Send("freq uhf 262000\nfreq vhf 125000");
    RunEventsFor(3000);
    sim.Send("callsign HANG2");  // a new login: disconnect and connect at once
    RunEventsFor(5000);
    EXPECT_TRUE(window->simInControl);

    ASSERT_TRUE(server.Kill());
    SilentListener hung;
    ASSERT_TRUE(WaitUntil([&] { return hung.Start(port); }, 10000));
    sim.Send("callsign HANG3");
    EXPECT_TRUE(WaitUntil([&] { return hung.UhfConnections().size() >= 2; }, 30000)) << Status();
    sim.Send("quit 1");
    EXPECT_TRUE(WaitUntil([&] { return !window->engine->ConnectionBusy(); }, 5000)) << Status();
    // A window held by any of the waits it once had (up to 5 s for a channel,
    // 2 s for a stop) would have kept a ping that long.
    EXPECT_LT(pinger.LongestMs(), 1000);
    EXPECT_GT(pinger.Answered(), 100);
    std::printf("measured: under the simulator with a hung server, the longest answer to a ping: %lld ms (%d pings)\n",
                static_cast<long long>(pinger.LongestMs()), pinger.Answered());
}

using ConnectedWindowTest = ConnectionLossTest;

// What a player sees once connected and tuned to the radio check frequency,
// kept as a picture for the README.
TEST_F(ConnectedWindowTest, TunedToTheRadioCheckAndPictured) {
    ScriptedVoiceServer server;
    ASSERT_TRUE(server.Start(port));
    OpenWindow("Viper");
    ASSERT_TRUE(ConnectAndWait()) << Status();
    window->uhfFreqText->SetValue("300000");
    Press(ID_UHF_CHANGE);
    ASSERT_TRUE(WaitUntil([&] { return OnFrequency(0, "300000") && OnFrequency(2, "243000"); }, 5000));
    EXPECT_EQ(Button(), "Disconnect");
    EXPECT_TRUE(window->uhfActiveCheck->IsEnabled());
    EXPECT_TRUE(window->guardActiveCheck->IsEnabled());
    RunEventsFor(200);
    EXPECT_TRUE(SaveWindowPicture(window, ZELM_ARTIFACT_DIR, "client-window-connected.png"));
}
