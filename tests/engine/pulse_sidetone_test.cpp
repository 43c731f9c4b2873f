// The loop sidetone through the engine against a real sound server started
// here, PulseAudio and PipeWire's pulse server: the playback device is chosen by the name the voice library lists
// (PortAudio's "pulse" or "default", or a sink's description), the sink
// holds the client's own playback stream (made first) and a loopback from a
// null source, the microphone monitor.
#include "engine_fixture.h"
#include "pulse_server.h"
#include "pulse_state.h"

#include <pulse/simple.h>
#include <thread>
#include <tuple>

namespace {

// The sound server, and the name in the playback list.
using Case = std::tuple<SoundServerKind, const char*>;

class PulseSidetoneTest : public EngineTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        // Another sink first, so that neither the first nor the only sink is
        // the one meant; ZelmSpeakers is the server's default.
        ASSERT_TRUE(server.Start({"module-null-sink sink_name=othersink sink_properties=device.description=Other",
                                  "module-null-sink sink_name=zelmsink sink_properties=device.description=ZelmSpeakers",
                                  server.NullSource("mic")}));
        ASSERT_EQ(server.Pactl({"set-default-sink", "zelmsink"}), 0);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
        int error = 0;
        ownStream_ = pa_simple_new(nullptr, "Zelm Client", PA_STREAM_PLAYBACK, "zelmsink", "radios", &spec, nullptr,
                                   nullptr, &error);
        ASSERT_NE(ownStream_, nullptr) << pa_strerror(error);
        std::string loopback;
        ASSERT_EQ(server.Pactl({"load-module", "module-loopback", "source=mic", "sink=zelmsink"}, &loopback), 0);
        for (int tries = 0; tries < 250 && !(state.Read() && state.inputs.size() == 2); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(state.inputs.size(), 2u);
        EXPECT_EQ(state.inputs[1].ownerModule, std::stoul(loopback)) << "the client's stream comes first";
        // What the player had set up before the client came.
        ASSERT_TRUE(state.Set(1, false, -10.0f));
        ASSERT_TRUE(state.Read());
        before_ = state.inputs;

        fake.script.playbackDevices = {{"pulse", "pulse"}, {"default", "default"}, {"ZelmSpeakers", "zelmsink"}};
        settings.sidetoneMode = SidetoneLoop;
        settings.sidetoneIndex = 0;
        EngineTest::SetUp();
    }
    void TearDown() override {
        EngineTest::TearDown();
        if (ownStream_)
            pa_simple_free(ownStream_);
    }

    void Connect() {
        ASSERT_TRUE(engine->ConnectToHost(std::get<1>(GetParam())));
        Settle();
    }

    // The monitor is muted or not at `db`; the client's stream untouched.
    void ExpectMonitor(const char* step, bool muted, float db) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(state.Read());
        ASSERT_EQ(state.inputs.size(), 2u);
        EXPECT_EQ(state.inputs[1].mute, muted);
        ASSERT_FALSE(state.inputs[1].db.empty());
        for (float channel : state.inputs[1].db)
            EXPECT_NEAR(channel, db, 0.05f);
        EXPECT_EQ(state.inputs[0].mute, before_[0].mute);
        EXPECT_EQ(state.inputs[0].db, before_[0].db);
    }

    PulseServer server{std::get<0>(GetParam())};
    PulseState state;
    std::vector<PulseState::Input> before_;
    pa_simple* ownStream_ = nullptr;
};

// The monitor's range is -40 .. 0 dB: 1304 (0 dB on the intercom) gives
// -5.216 dB, 5000 gives -20 dB.
TEST_P(PulseSidetoneTest, TransmitSwitchesTheMonitorAndDisconnectRestoresIt) {
    Connect();
    ASSERT_TRUE(engine->SidetoneReady());
    ExpectMonitor("connected", true, -5.216f);
    engine->PushTalk(true, 0);
    ExpectMonitor("transmit", false, -5.216f);
    engine->SetIntercomVolume(0, 5000);
    ExpectMonitor("intercom volume", false, -20.0f);
    engine->PushTalk(false, 0);
    ExpectMonitor("release", true, -20.0f);
    engine->Disconnect();
    ExpectMonitor("disconnect", false, -10.0f);
}

TEST_P(PulseSidetoneTest, ExitRestoresWhatWasFoundBeforeTheFirstConnect) {
    Connect();
    // A connect while the monitor is muted by the client searches again: the
    // state found before still counts.
    Connect();
    ASSERT_TRUE(engine->SidetoneReady());
    engine->PushTalk(true, 1);
    engine->SetIntercomVolume(0, 10000);
    ExpectMonitor("transmit", false, -40.0f);
    engine->ShutdownEngine();
    ExpectMonitor("exit", false, -10.0f);
}

INSTANTIATE_TEST_SUITE_P(ServersAndListedNames, PulseSidetoneTest,
                         ::testing::Combine(::testing::Values(SoundServerKind::PulseAudio, SoundServerKind::PipeWire),
                                            ::testing::Values("pulse", "default", "ZelmSpeakers")),
                         [](const auto& info) {
                             return std::string(SoundServerName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param);
                         });

}  // namespace
