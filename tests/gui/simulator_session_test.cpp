// The simulator takes control of a whole client and gives it back: the
// stand-in talvex-sim in the client's session writes the control area and
// reads the status word, the listener on the server sees where the radios
// are, and the client's log tells what it did.
#include "simulator_session.h"

#include <fstream>
#include <unistd.h>

namespace {

const std::string kTakeOver = "OnMv4CheckTimer: Talvex is taking over at this point...";
const std::string kRelease = "OnMv4CheckTimer: Talvex is releasing client control now...";
// A refused connection counts as failed as soon as the server says so.
const int kRefusedConnectMs = 5000;

// Whether the desktop-wide grab of F1 is still held by another program,
// once it has had up to `timeoutMs` to become `held`.
bool WaitForF1Grab(X11ClientWindows& x11, bool held, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        if (x11.KeyGrabbedElsewhere("F1") == held)
            return true;
        usleep(100 * 1000);
    }
    return false;
}

}  // namespace

TEST_F(SimulatorSessionTest, TakesControlConnectsFollowsTheRadiosAndQuits) {
    // "-k": the client takes F1 to F3 from the whole desktop.
    Client& client = StartStrayClient("Local", {"-k"});
    ASSERT_NE(client.window, None);
    ASSERT_TRUE(WaitForF1Grab(x11, true, kWaitMs));

    SimStandIn sim;
    ASSERT_TRUE(sim.Start(client.folder));
    sim.Send(Login("FALCON"));
    // Controlled within one check period: controls disabled, ClientActive.
    EXPECT_TRUE(sim.WaitStatus(kClientActive, kCheckPeriodMs)) << sim.lastReply;
    EXPECT_EQ(LogCount(client, kTakeOver, 1, 0), 1);
    // With control off nothing of the area is followed: no connection.
    EXPECT_EQ(LogCount(client, "ConnectToHost", 1, 0), 0);
    // The controls are disabled: Connect does nothing.
    PressConnect(client);
    usleep(1000 * 1000);
    EXPECT_EQ(LogCount(client, "ConnectButton", 1, 0), 0);

    // Control on: it connects with the area's server, word and callsign.
    sim.Send("control 1");
    EXPECT_TRUE(sim.WaitStatus(kClientActive | kConnected, kWaitMs)) << sim.lastReply;
    EXPECT_TRUE(observer.WaitForClientIn(0, "FALCON-UHF", "251000", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientIn(1, "FALCON-VHF", "124000", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientIn(2, "FALCON-GRD", "243000", kWaitMs));
    EXPECT_EQ(LogCount(client, "ConnectToHost: host: 127.0.0.1, nick: FALCON", 1, 0), 1);
    // Connected hands F1 to F3 to the simulator.
    EXPECT_TRUE(WaitForF1Grab(x11, false, kWaitMs));

    // A new UHF frequency moves UHF to that channel.
    sim.Send("freq uhf 262000");
    EXPECT_TRUE(observer.WaitForClientIn(0, "FALCON-UHF", "262000", kWaitMs));

    // UHF on 243.000 with its receiver on: the UHF key transmits on GUARD.
    const int guardPresses = LogCount(client, "PushTalk: PRESS on radio(2)", 1, 0);
    const int guardReleases = LogCount(client, "PushTalk: RELEASE on radio(2)", 1, 0);
    const int uhfPresses = LogCount(client, "PushTalk: PRESS on radio(0)", 1, 0);
    sim.Send("freq uhf 243000\nptt uhf 1");
    EXPECT_TRUE(observer.WaitForClientIn(0, "FALCON-UHF", "243000", kWaitMs));
    EXPECT_EQ(LogCount(client, "PushTalk: PRESS on radio(2)", guardPresses + 1), guardPresses + 1);
    sim.Send("ptt uhf 0");
    EXPECT_EQ(LogCount(client, "PushTalk: RELEASE on radio(2)", guardReleases + 1), guardReleases + 1);
    EXPECT_EQ(LogCount(client, "PushTalk: PRESS on radio(0)", 1, 0), uhfPresses);

    // A volume, then the receiver off: muted at -40 dB.
    sim.Send("volume vhf 5000");
    EXPECT_EQ(LogCount(client, "New volume_modifier for radio[1]: -17.0 (raw 5000)"), 1);
    sim.Send("receiver vhf 0");
    EXPECT_EQ(LogCount(client, "CVoiceEngine::MuteRadioVolume muting VHF"), 1);
    EXPECT_EQ(LogCount(client, "New volume_modifier for radio[1]: -40.0 (raw 10000)"), 1);

    // Asked to quit (control off first, or the next tick connects again):
    // disconnected, status word 0.
    sim.Send("control 0\nquit 1");
    EXPECT_TRUE(sim.WaitStatus(0, kWaitMs)) << sim.lastReply;
    EXPECT_TRUE(observer.WaitForClientGone(0, "FALCON-UHF", kWaitMs));
    EXPECT_EQ(LogCount(client, "ProvideStatusUpdates: connected but host tells us time to quit"), 1);
    // The key hook is back with the quit.
    EXPECT_TRUE(WaitForF1Grab(x11, true, kWaitMs));

    // Control again, connected again; then the simulator exits: control
    // comes back within one check period, and the client disconnects.
    sim.Send("quit 0\ncontrol 1");
    EXPECT_TRUE(sim.WaitStatus(kClientActive | kConnected, kWaitMs)) << sim.lastReply;
    EXPECT_TRUE(observer.WaitForClientIn(0, "FALCON-UHF", "243000", kWaitMs));
    sim.Stop();
    EXPECT_EQ(LogCount(client, kRelease, 1, kCheckPeriodMs), 1);
    EXPECT_TRUE(observer.WaitForClientGone(0, "FALCON-UHF", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientGone(2, "FALCON-GRD", kWaitMs));

    // The window is the player's again: Connect uses what the simulator left
    // in it, and disconnects again.
    PressConnect(client);
    EXPECT_TRUE(observer.WaitForClientIn(2, "FALCON-GRD", "243000", kWaitMs));
    PressConnect(client);
    EXPECT_TRUE(observer.WaitForClientGone(2, "FALCON-GRD", kWaitMs));
    EXPECT_EQ(Close(client), 0);
}

TEST_F(SimulatorSessionTest, FindsTheSimulatorInTheFolderOfItsSettingsFile) {
    // A simulator under Wine whose container shares neither XDG_RUNTIME_DIR
    // nor /dev/shm: its objects lie in a folder of their own, which the
    // settings file names and the client makes.
    std::string simFolder;
    Client& client = StartStrayClient("Local", {}, [&simFolder](const std::string& folder) {
        simFolder = folder + "/simulator";
        std::ofstream(folder + "/Zelm Client.ini") << "ipc-folder=" << simFolder << "\n";
    });
    ASSERT_NE(client.window, None);
    EXPECT_EQ(LogCount(client, "OnInit: watching " + simFolder + " for the simulator"), 1);
    SimStandIn sim;
    ASSERT_TRUE(sim.Start(simFolder));
    sim.Send(Login("FALCON"));
    // Taken over, and the status word is read there.
    EXPECT_TRUE(sim.WaitStatus(kClientActive, kCheckPeriodMs)) << sim.lastReply;
    EXPECT_EQ(LogCount(client, kTakeOver, 1, 0), 1);
    EXPECT_EQ(Close(client), 0);
}

TEST_F(SimulatorSessionTest, ForceLocalControlKeepsTheSimulatorOut) {
    // "-F" ticks "Force Local Control" at start: the running simulator,
    // control on, is left alone through a check period and more.
    Client& client = StartStrayClient("Local", {"-F"});
    ASSERT_NE(client.window, None);
    SimStandIn sim;
    ASSERT_TRUE(sim.Start(client.folder));
    sim.Send(Login("FALCON") + "\ncontrol 1");
    usleep(kCheckPeriodMs * 1000);
    EXPECT_EQ(LogCount(client, kTakeOver, 1, 0), 0);
    EXPECT_EQ(LogCount(client, "ConnectToHost", 1, 0), 0);
    EXPECT_TRUE(sim.WaitStatus(0, 0)) << sim.lastReply;
    EXPECT_EQ(Close(client), 0);
}

TEST_F(SimulatorSessionTest, WrongCodeWordSetsConnectFailed) {
    Client& client = StartStrayClient("Local");
    ASSERT_NE(client.window, None);
    SimStandIn sim;
    ASSERT_TRUE(sim.Start(client.folder));
    sim.Send(Login("VIPER", "badword") + "\ncontrol 1");
    EXPECT_TRUE(sim.WaitStatus(kClientActive | kConnectFailed, kCheckPeriodMs + kRefusedConnectMs)) << sim.lastReply;
    EXPECT_EQ(LogCount(client, "ProcessAnyUpdates: connection to host failed!", 1, 0), 1);
    // A word refused for good is not tried again on every tick; the status
    // word keeps saying so and the window stays free.
    usleep(2000 * 1000);
    EXPECT_EQ(LogCount(client, "ConnectToHost: host:", 2, 0), 1);
    EXPECT_TRUE(sim.WaitStatus(kClientActive | kConnectFailed, 0)) << sim.lastReply;
    // A new word is tried at once.
    sim.Send("word tango");
    EXPECT_TRUE(sim.WaitStatus(kClientActive | kConnected | kConnectFailed, kWaitMs)) << sim.lastReply;
    sim.Send("control 0\nquit 1");
    EXPECT_TRUE(sim.WaitStatus(0, kWaitMs)) << sim.lastReply;
    EXPECT_EQ(Close(client), 0);
}
