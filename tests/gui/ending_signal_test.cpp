// A connected client ended by a signal, as a desktop logout or `kill` ends
// it, on a sound server of the test's own: it leaves the server, puts the
// player's microphone monitor back as it found it and clears its status
// word, as closing its window after a disconnect does.
#include "client_session.h"
#include "pulse_server.h"
#include "pulse_state.h"
#include "voice_server.h"

#include "child_process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <unistd.h>

namespace {

// The monitor as the player had set it before the client came.
const float kPlayerDb = -10.0f;

class EndingSignalTest : public ClientSessionTest {
protected:
    void SetUp() override {
        ClientSessionTest::SetUp();
        ASSERT_TRUE(pulse.Start({"module-null-sink sink_name=zelmsink sink_properties=device.description=ZelmSpeakers",
                                 pulse.NullSource("mic")}));
        ASSERT_EQ(pulse.Pactl({"set-default-sink", "zelmsink"}), 0);
        std::string module;
        ASSERT_EQ(pulse.Pactl({"load-module", "module-loopback", "source=mic", "sink=zelmsink"}, &module), 0);
        loopbackModule = std::stoul(module);
        ASSERT_TRUE(ReadMonitor());
        ASSERT_TRUE(state.Set(monitor, false, kPlayerDb));
        // The real sound server, not sound files.
        clientEnv = {"ZELM_AUDIO_DIR"};
    }

    // Finds the loopback among the sink's inputs (the client's own stream
    // comes and goes beside it).
    bool ReadMonitor() {
        for (int tries = 0; tries < 250; ++tries) {
            if (state.Read()) {
                for (size_t i = 0; i < state.inputs.size(); ++i) {
                    if (state.inputs[i].ownerModule == loopbackModule) {
                        monitor = i;
                        return true;
                    }
                }
            }
            usleep(20 * 1000);
        }
        return false;
    }

    bool MonitorMuted() { return ReadMonitor() && state.inputs[monitor].mute; }

    PulseServer pulse;
    PulseState state;
    uint32_t loopbackModule = 0;
    size_t monitor = 0;
};

}  // namespace

TEST_F(EndingSignalTest, ConnectedWithTheLoopSidetone) {
    Client& client = Start("Kilo", VoiceServer::basePort(), {"-c", "-t", "loop"});
    ASSERT_NE(client.window, None);
    ASSERT_TRUE(observer.WaitForClientIn(2, "Kilo-GRD", "243000", kWaitMs));
    // Connected, the client keeps the monitor muted until a key is held.
    for (int waited = 0; waited < kWaitMs && !MonitorMuted(); waited += 100)
        usleep(100 * 1000);
    ASSERT_TRUE(MonitorMuted()) << "the client never took the monitor";
    // As if the client had reported itself active to the simulator.
    const std::string statusArea = client.folder + "/MorvaneRcsSharedMemoryArea";
    const uint32_t active = 0x3;
    {
        std::ofstream word(statusArea, std::ios::binary | std::ios::in | std::ios::out);
        word.write(reinterpret_cast<const char*>(&active), sizeof active);
    }

    kill(client.pid, SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForExit(client.pid, 5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    client.pid = -1;

    ASSERT_TRUE(ReadMonitor());
    EXPECT_FALSE(state.inputs[monitor].mute);
    ASSERT_FALSE(state.inputs[monitor].db.empty());
    for (float channel : state.inputs[monitor].db)
        EXPECT_NEAR(channel, kPlayerDb, 0.05f);
    uint32_t word = active;
    std::ifstream(statusArea, std::ios::binary).read(reinterpret_cast<char*>(&word), sizeof word);
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(observer.WaitForClientGone(0, "Kilo-UHF", kWaitMs));
    EXPECT_EQ(LogCount(client, "EndAsked: SIGTERM; the client ends", 1, 0), 1);
    EXPECT_EQ(LogCount(client, "CVoiceEngine::Disconnect", 1, 0), 1);
}
