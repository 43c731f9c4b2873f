// The loop sidetone watches the output the radios play on, however and
// whenever it was chosen, against a real sound server started here: sinks
// "Speakers" (the default), "Headset" and two of one description, "Twin",
// each with a microphone loopback, the monitor the sidetone switches.
#include "engine_fixture.h"
#include "pulse_server.h"
#include "sidetone/pulse_connection.h"

#include <map>

namespace {

const char* const kSinks[] = {"speakers", "headset", "twin1", "twin2"};

class PulseDeviceChoiceTest : public EngineTest, public ::testing::WithParamInterface<SoundServerKind> {
protected:
    void SetUp() override {
        StartServer();
        settings.sidetoneMode = SidetoneLoop;
        EngineTest::SetUp();
        for (const char* sink : kSinks)
            ASSERT_EQ(Muted(sink), 0) << sink << ": the player's monitors are on";
    }

    void StartServer() {
        ASSERT_TRUE(server.Start({"module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
                                  "module-null-sink sink_name=headset sink_properties=device.description=Headset",
                                  "module-null-sink sink_name=twin1 sink_properties=device.description=Twin",
                                  "module-null-sink sink_name=twin2 sink_properties=device.description=Twin",
                                  server.NullSource("mic")}));
        ASSERT_EQ(server.Pactl({"set-default-sink", "speakers"}), 0);
        for (const char* sink : kSinks) {
            std::string module;
            ASSERT_EQ(server.Pactl({"load-module", "module-loopback", "source=mic", std::string("sink=") + sink},
                                   &module),
                      0);
            loopbacks[sink] = static_cast<uint32_t>(std::stoul(module));
        }
    }

    // Whether the loopback into the sink is muted; -1 while it is not found.
    int Muted(const std::string& sink) {
        int error = 0;
        auto connection = sidetone::PulseConnection::Connect(error);
        std::vector<sidetone::PulseSinkInput> inputs;
        if (!connection || connection->ListSinkInputs(PA_INVALID_INDEX, inputs) != 0)
            return -1;
        for (const sidetone::PulseSinkInput& input : inputs) {
            if (input.ownerModule == loopbacks[sink])
                return input.mute ? 1 : 0;
        }
        return -1;
    }

    // F1 switches the monitor of `chosen`; every other one is left as found.
    void ExpectMonitorFollowsF1(const std::string& chosen) {
        const auto others = [&](const char* step) {
            for (const char* sink : kSinks) {
                if (sink == chosen)
                    continue;
                EXPECT_EQ(Muted(sink), 0) << step << ": " << sink << " left as found";
            }
        };
        EXPECT_EQ(Muted(chosen), 1) << "between transmissions";
        others("between transmissions");
        engine->PushTalk(true, 0);
        EXPECT_EQ(Muted(chosen), 0) << "transmitting";
        others("transmitting");
        engine->PushTalk(false, 0);
        EXPECT_EQ(Muted(chosen), 1) << "released";
        others("released");
    }

    PulseServer server{GetParam()};
    std::map<std::string, uint32_t> loopbacks;  // module of each sink's loopback
};

// "-c -P Headset -t loop": the connect comes first, on the default output,
// then the settings' device rule opens the headset.
TEST_P(PulseDeviceChoiceTest, AnOutputChosenAfterConnectingIsTheOneWatched) {
    ASSERT_TRUE(engine->ConnectToHost("Speakers"));
    Settle();
    engine->CloseDevices();
    engine->OpenDevices(nullptr, "hw:1");  // "Headset" in the fake library's list
    ASSERT_TRUE(engine->SidetoneReady());
    ExpectMonitorFollowsF1("headset");
}

TEST_P(PulseDeviceChoiceTest, OfTwoSinksOfOneDescriptionTheChosenOneIsWatched) {
    ASSERT_TRUE(engine->ConnectToHost("Twin (2)"));
    Settle();
    ASSERT_TRUE(engine->SidetoneReady());
    ExpectMonitorFollowsF1("twin2");
}

// The sound server restarted: its loopbacks are new, and found again once
// the library says the server is back.
TEST_P(PulseDeviceChoiceTest, AfterTheServerRestartsTheNewMonitorIsWatched) {
    ASSERT_TRUE(engine->ConnectToHost("Headset"));
    Settle();
    server.Stop();
    fake.Emit([](const VoiceEvents& events) { events.onSoundStatusChanged(0); });
    engine->FollowConnections();
    EXPECT_EQ(view.picture.status, "Connected, no sound device");
    StartServer();
    fake.Emit([](const VoiceEvents& events) { events.onSoundStatusChanged(1); });
    engine->FollowConnections();
    EXPECT_EQ(view.picture.status, "Connected");
    ASSERT_TRUE(engine->SidetoneReady());
    ExpectMonitorFollowsF1("headset");
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseDeviceChoiceTest,
                         ::testing::Values(SoundServerKind::PulseAudio, SoundServerKind::PipeWire),
                         [](const auto& info) { return std::string(SoundServerName(info.param)); });

}  // namespace
