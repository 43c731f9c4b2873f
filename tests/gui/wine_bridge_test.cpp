// The simulator under Wine: talvex-sim.exe, on the Windows named objects of
// a prefix of the test's own, reaches a real client through zelm-bridge.exe,
// started before the simulator (the areas shared) or after it (copied).
#include "child_process.h"
#include "platform/ipc_folder.h"
#include "platform/named_mutex.h"
#include "simlink/control_area.h"
#include "simulator_session.h"
#include "wine_prefix.h"

#include <chrono>
#include <csignal>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRelease = "OnMv4CheckTimer: Talvex is releasing client control now...";
const std::string kLockName = std::string(simlink::SIMULATOR_MUTEX_NAME) + ".lock";
// A Wine program's start on a loaded machine.
const int kWineStartMs = 60000;

// Each file of a folder: its bytes, size, mode and change time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const char* name : {kLockName.c_str(), "MorvaneRccSharedMemoryArea", "MorvaneRcsSharedMemoryArea"}) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0)
            continue;
        files[name] = ReadFile(path) + "|" + std::to_string(info.st_size) + "|" + std::to_string(info.st_mode) +
                      "|" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return files;
}

struct Order {
    const char* name;
    bool bridgeFirst;
    const char* controlMode;  // as the bridge reports it
};

}  // namespace

class WineBridgeTest : public SimulatorSessionTest {
protected:
    static void SetUpTestSuite() {
        // Files made through Wine take the wineserver's umask, the usual one here.
        umask(022);
        prefix_ = new WinePrefix;
        prefixMade_ = prefix_->Make();
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override {
        SimulatorSessionTest::SetUp();
        ASSERT_TRUE(prefixMade_) << "Wine could not make a prefix";
    }

    // The bridge for the IPC folder `session`, started as a player starts
    // it (the launcher execs Wine: the PID is the bridge's), once it says so.
    static bool StartBridge(LineChild& bridge, const std::string& session) {
        return bridge.Start(ZELM_WINE_BRIDGE, {"--prefix", prefix_->folder(), "--wine", WINE_PROGRAM, "--dir", session},
                            session, prefix_->Env(session)) &&
               !bridge.WaitForLine("watching " + session, kWineStartMs).empty();
    }
    static bool StartWindowsSim(SimStandIn& sim, const std::string& session) {
        return sim.Start(session, WINE_PROGRAM, {TALVEX_SIM_EXE, "-"}, prefix_->Env(session), kWineStartMs);
    }

    static WinePrefix* prefix_;
    static bool prefixMade_;
};

WinePrefix* WineBridgeTest::prefix_ = nullptr;
bool WineBridgeTest::prefixMade_ = false;

class WineFlightTest : public WineBridgeTest, public ::testing::WithParamInterface<Order> {};

TEST_P(WineFlightTest, TheSimulatorFliesTheClientThroughTheBridge) {
    Client& client = StartStrayClient("Local");
    ASSERT_NE(client.window, None);
    LineChild bridge;
    SimStandIn sim;
    if (GetParam().bridgeFirst) {
        ASSERT_TRUE(StartBridge(bridge, client.folder));
        ASSERT_TRUE(bridge.Said("status word: zero-copy", kWaitMs));  // both areas planted
        ASSERT_TRUE(StartWindowsSim(sim, client.folder));
    } else {
        ASSERT_TRUE(StartWindowsSim(sim, client.folder));
        ASSERT_TRUE(StartBridge(bridge, client.folder));
    }
    ASSERT_TRUE(bridge.Said("simulator up", kWaitMs));
    EXPECT_TRUE(bridge.Said(std::string("control area: ") + GetParam().controlMode, kWaitMs));

    // The simulator's login and radios; its status word says Connected.
    sim.Send(Login("FALCON") + "\ncontrol 1");
    EXPECT_TRUE(sim.WaitStatus(kClientActive | kConnected, kCheckPeriodMs + kWaitMs)) << sim.lastReply;
    EXPECT_TRUE(observer.WaitForClientIn(0, "FALCON-UHF", "251000", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientIn(1, "FALCON-VHF", "124000", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientIn(2, "FALCON-GRD", "243000", kWaitMs));

    // Its push-to-talk: heard on UHF's frequency from press to release.
    ASSERT_TRUE(observer.JoinChannel(0, "251000", kWaitMs));
    sim.Send("ptt uhf 1");
    EXPECT_TRUE(observer.WaitForTalking(0, "FALCON-UHF", true, kWaitMs));
    sim.Send("ptt uhf 0");
    EXPECT_TRUE(observer.WaitForTalking(0, "FALCON-UHF", false, kWaitMs));

    // The simulator ends: the client lets go within one check period.
    sim.Stop();
    EXPECT_TRUE(bridge.Said("simulator gone", kWaitMs));
    EXPECT_EQ(LogCount(client, kRelease, 1, kCheckPeriodMs), 1);
    EXPECT_TRUE(observer.WaitForClientGone(0, "FALCON-UHF", kWaitMs));
    // Ctrl-C ends the bridge cleanly.
    kill(bridge.pid(), SIGINT);
    EXPECT_TRUE(bridge.Said("zelm-bridge: ending", kWaitMs));
    EXPECT_EQ(bridge.End(SIGINT, 10000), 0);
    EXPECT_EQ(Close(client), 0);
}

INSTANTIATE_TEST_SUITE_P(Order, WineFlightTest,
                         ::testing::Values(Order{"BridgeFirst", true, "zero-copy"},
                                           Order{"BridgeSecond", false, "copying"}),
                         [](const ::testing::TestParamInfo<Order>& info) { return info.param.name; });

TEST_F(WineBridgeTest, ABridgeKilledLetsGoOfTheSimulatorAtOnce) {
    const std::string session = MakeTempFolder();
    SimStandIn sim;
    LineChild bridge;
    ASSERT_TRUE(StartWindowsSim(sim, session));
    ASSERT_TRUE(StartBridge(bridge, session));
    ASSERT_TRUE(bridge.Said("simulator up", kWaitMs));
    // The client's own probe, in that session.
    platform::UseIpcFolder(session);
    const char* lock = simlink::SIMULATOR_MUTEX_NAME;
    ASSERT_TRUE(platform::NamedMutexExists(lock));

    const Clock::time_point killed = Clock::now();
    kill(bridge.pid(), SIGKILL);
    while (platform::NamedMutexExists(lock) && Clock::now() - killed < std::chrono::seconds(10))
        usleep(5000);
    const auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed);
    RecordProperty("released_after_ms", int(gone.count()));
    EXPECT_LT(gone.count(), 1000) << "the client would see a simulator that nobody holds";
    bridge.End(SIGKILL, 5000);
}

TEST_F(WineBridgeTest, WhileANativeSimulatorHoldsTheLockTheBridgeLeavesItsFilesAlone) {
    const std::string session = MakeTempFolder();
    SimStandIn native;
    ASSERT_TRUE(native.Start(session));
    native.Send("callsign NATIVE\nfreq uhf 251000");
    native.Sync();
    const auto before = Snapshot(session);

    LineChild bridge;
    ASSERT_TRUE(StartBridge(bridge, session));
    EXPECT_TRUE(bridge.Said("held by another program", kWaitMs));
    SimStandIn windows;
    ASSERT_TRUE(StartWindowsSim(windows, session));
    windows.Send("callsign WINE\nfreq uhf 262000");
    windows.Sync();
    usleep(1000 * 1000);  // four of the bridge's probe periods
    EXPECT_EQ(Snapshot(session), before);
    while (!bridge.ReadLine(0).empty()) {
    }
    for (const std::string& line : bridge.seen)
        EXPECT_EQ(line.find("simulator up"), std::string::npos) << line;
    EXPECT_EQ(bridge.End(SIGINT, 10000), 0);
}

TEST_F(WineBridgeTest, TheBridgesFilesAreTheUsersAloneWhateverTheUmask) {
    const std::string session = MakeTempFolder();
    LineChild bridge;
    ASSERT_TRUE(StartBridge(bridge, session));
    ASSERT_TRUE(bridge.Said("status word: zero-copy", kWaitMs));
    for (const std::string& name : {kLockName, std::string("MorvaneRccSharedMemoryArea"),
                                   std::string("MorvaneRcsSharedMemoryArea")}) {
        struct stat info {};
        ASSERT_EQ(stat((session + "/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        EXPECT_EQ(info.st_uid, getuid()) << name;
    }
    // Asked to end through the IPC folder, as the launcher's --stop does.
    const pid_t stop = StartProcess(ZELM_WINE_BRIDGE, {"--stop", "--dir", session}, session, {});
    EXPECT_EQ(WaitForExit(stop, kWaitMs), 0);
    EXPECT_TRUE(bridge.Said("zelm-bridge: ending", kWaitMs));
    EXPECT_EQ(bridge.End(SIGINT, 10000), 0);
}
