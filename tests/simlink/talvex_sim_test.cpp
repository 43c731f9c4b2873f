// The real stand-in against the client's side of the link: what one writes
// the other reads, in both directions.

#include "ipc_session.h"
#include "sim_process.h"
#include "simlink/morvane4.h"
#include "simlink/simulator_probe.h"

#include <cstring>

using namespace simlink;
using TalvexSimTest = IpcSessionTest;

// The status area is opened before the simulator starts, while link.Open comes only after its
// ready line; IsSimulatorRunning turns true with the running process.
TEST_F(TalvexSimTest, LockAreaAndStatusWordReachTheClient) {
    Morvane4 link;
    ASSERT_TRUE(link.OpenStatus());
    EXPECT_FALSE(IsSimulatorRunning());
    SimProcess sim;
    ASSERT_TRUE(sim.Start(TALVEX_SIM));
    EXPECT_TRUE(IsSimulatorRunning());
    ASSERT_TRUE(link.Open());

    // Run returns only after the echo, so every setting below is already in the shared area when
    // ReadControl reads it.
    ASSERT_TRUE(sim.Run("server voice.example\n"
                        "word secret\n"
                        "callsign FALCON\n"
                        "freq uhf 243000\n"
                        "volume vhf 5000\n"
                        "ptt uhf 1\n"
                        "receiver guard 1\n"
                        "control 1\nquit 1\nworld 1\nagc 1\n"
                        "intercom 2000\n"
                        "peers 2\n"
                        "peer 0 ME 1500 0 3\n"
                        "peer 1 VIPER 300 9000.5 2"));
    RadioClientControl area;
    ASSERT_TRUE(link.ReadControl(&area));
    EXPECT_STREQ(area.serverAddress, "voice.example");
    EXPECT_STREQ(area.accessWord, "secret");
    EXPECT_STREQ(area.callsign, "FALCON");
    EXPECT_EQ(area.radios[0].frequency, 243000);
    EXPECT_EQ(area.radios[1].volume, 5000);
    EXPECT_EQ(area.radios[0].pushToTalk, 1);
    EXPECT_EQ(area.radios[2].receiverOn, 1);
    // Each of the four switches was set to 1, so the sum is 4 only if all of them arrived.
    EXPECT_EQ(area.controlEnabled + area.quitRequested + area.in3DWorld + area.agcEnabled, 4);
    EXPECT_EQ(area.intercomVolume, 2000);
    EXPECT_EQ(area.peerCount, 2);

    PeerFound found{};
    // The peer is looked up by its callsign with a -VHF suffix; found.own carries the values given
    // for peer 0.
    ASSERT_TRUE(link.FindPeer("VIPER-VHF", &found));
    EXPECT_EQ(found.peer.range, 9000.5f);
    EXPECT_EQ(found.peer.flags, IsAircraft);
    EXPECT_EQ(found.own.agl, 1500.0f);
    EXPECT_EQ(found.own.flags, HasLoS | IsAircraft);

    ASSERT_TRUE(sim.Send("status"));
    // The program prints the word it reads from the status area, first before any flag is set and
    // then with the client's three flags named.
    EXPECT_EQ(sim.ReadLine(), "status 0x00000000");
    link.SetStatusFlags(ClientActive | Connected | ConnectFailed);
    ASSERT_TRUE(sim.Send("status"));
    EXPECT_EQ(sim.ReadLine(), "status 0x08000003 ClientActive Connected ConnectFailed");

    // The stand-in gone, the client finds no simulator and no peer.
    EXPECT_EQ(sim.Finish(), 0);
    EXPECT_FALSE(IsSimulatorRunning());
    // After Finish the same link object finds no peer.
    EXPECT_FALSE(link.FindPeer("VIPER-VHF", &found));
}

TEST_F(TalvexSimTest, UnlockAndWaitStatus) {
    Morvane4 link;
    SimProcess sim;
    ASSERT_TRUE(sim.Start(TALVEX_SIM));
    // Because Run waits for the echo, the unlock has taken effect before IsSimulatorRunning is
    // asked.
    ASSERT_TRUE(sim.Run("unlock"));
    EXPECT_FALSE(IsSimulatorRunning());
    ASSERT_TRUE(sim.Run("lock"));
    EXPECT_TRUE(IsSimulatorRunning());

    ASSERT_TRUE(sim.Send("wait-status 1 50"));
    // No status area has been opened yet, so the wait reports a timeout.
    EXPECT_EQ(sim.ReadLine(), "timeout status absent");
    ASSERT_TRUE(link.OpenStatus());
    link.SetStatusFlags(ClientActive);
    ASSERT_TRUE(sim.Send("wait-status 1"));
    EXPECT_EQ(sim.ReadLine(), "status 0x00000001 ClientActive");
    EXPECT_EQ(sim.Finish(), 3);  // a wait timed out
}

TEST_F(TalvexSimTest, ASecondStandInIsRefused) {
    SimProcess first, second;
    ASSERT_TRUE(first.Start(TALVEX_SIM));
    // The second process fails to reach ready while the first one runs, and it exits with 1.
    EXPECT_FALSE(second.Start(TALVEX_SIM));
    EXPECT_EQ(second.Finish(), 1);
    EXPECT_EQ(first.Finish(), 0);
}

TEST_F(TalvexSimTest, BadCommandsAreReportedInTheExitCode) {
    // Each line is malformed in exactly one way; the program still answers the echo, so only the
    // exit code of 3 reports the error.
    const char* bad[] = {"bogus", "freq xx 1", "volume uhf", "ptt uhf 256", "peer 96 X 0 0 0", "sleep -1",
                         "control 1 2"};
    for (const char* line : bad) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start(TALVEX_SIM));
        ASSERT_TRUE(sim.Run(line));
        EXPECT_EQ(sim.Finish(), 3) << line;
    }
}
