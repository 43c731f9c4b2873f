// How the voice library's sound threads come to run, as the library logs
// it: the probe (sound_thread_probe.cpp) starts the library against a
// PulseAudio of the test's own, and has a thread of its own raised by its
// id as an audio callback's is, as root and as a user without real-time
// rights whose system bus has no rtkit; and against a PipeWire of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "pulse_server.h"

namespace {

const uid_t kNobody = 65534;
const char* const kThreads[] = {"the playback streams", "the capture streams", "the probe's callback"};

class SoundThreadPriorityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: to be granted SCHED_RR, and to run the probe as another user";
        // A socket anyone may use, for the probe run as another user.
        chmod(open_.c_str(), 0755);
        ASSERT_TRUE(server_.Start({"module-null-sink sink_name=speakers",
                                   "module-native-protocol-unix auth-anonymous=1 socket=" + open_ + "/native",
                                   server_.NullSource("mic")}));
    }
    void TearDown() override {
        server_.Stop();
        std::filesystem::remove_all(open_);
        std::filesystem::remove_all(folder_);
    }

    // The probe's lines, run as `user` with `env` added.
    std::string Probe(uid_t user, const std::vector<std::string>& env) {
        chmod(folder_.c_str(), 0777);
        std::vector<std::string> all = env;
        all.push_back("PULSE_SERVER=unix:" + open_ + "/native");
        const pid_t pid = StartProcessAs(user, ZELM_SOUND_THREAD_PROBE, {}, folder_, all);
        EXPECT_EQ(WaitForExit(pid, 20000), 0) << "each sound thread says how it runs";
        std::ifstream in(folder_ + "/output.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    PulseServer server_;
    const std::string open_ = MakeTempFolder();
    const std::string folder_ = MakeTempFolder();
};

TEST_F(SoundThreadPriorityTest, RootGetsSchedRrStraightAway) {
    const std::string output = Probe(kSameUser, {});
    for (const char* thread : kThreads) {
        EXPECT_NE(output.find(std::string("sound thread of ") + thread + ": real-time priority 1 (SCHED_RR)\n"),
                  std::string::npos)
            << output;
    }
    EXPECT_NE(output.find("the probe's callback itself: SCHED_RR\n"), std::string::npos) << output;
}

// The refusal and both reasons: the scheduler's and the bus's, which names
// where it looked for the bus.
TEST_F(SoundThreadPriorityTest, UserWithoutRtkitLogsRefusalAndReason) {
    rlimit rtprio{};
    getrlimit(RLIMIT_RTPRIO, &rtprio);
    const rlimit none{0, rtprio.rlim_max};
    setrlimit(RLIMIT_RTPRIO, &none);  // the probe inherits it
    const std::string bus = folder_ + "/no-bus";
    const std::string output = Probe(kNobody, {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus});
    setrlimit(RLIMIT_RTPRIO, &rtprio);
    for (const char* thread : kThreads) {
        const std::string start = std::string("sound thread of ") + thread +
                                  ": no real-time priority: SCHED_RR refused (Operation not permitted), and rtkit: "
                                  "org.freedesktop.DBus.Error.";
        const std::size_t at = output.find(start);
        ASSERT_NE(at, std::string::npos) << output;
        EXPECT_NE(output.substr(at, output.find('\n', at) - at).find(bus), std::string::npos) << output;
    }
    EXPECT_NE(output.find("the probe's callback itself: not SCHED_RR\n"), std::string::npos) << output;
}

// PipeWire's own streams run on its data thread, which the library raises
// before any stream runs on it.
TEST(PipeWireThreadPriorityTest, RootGetsSchedRrForTheDataThread) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: to be granted SCHED_RR";
    PulseServer server(SoundServerKind::PipeWire);
    ASSERT_TRUE(server.Start({"module-null-sink sink_name=speakers"}));
    const std::string folder = MakeTempFolder();
    const pid_t pid = StartProcess(ZELM_SOUND_THREAD_PROBE, {"1"}, folder, {});
    EXPECT_EQ(WaitForExit(pid, 20000), 0) << "the data thread says how it runs";
    std::ifstream in(folder + "/output.txt");
    std::ostringstream output;
    output << in.rdbuf();
    EXPECT_NE(output.str().find("sound thread of the PipeWire streams: real-time priority 1 (SCHED_RR)\n"),
              std::string::npos)
        << output.str();
    EXPECT_NE(output.str().find("calling thread: SCHED_OTHER\n"), std::string::npos) << output.str();
    std::filesystem::remove_all(folder);
}

}  // namespace
