// The endpoint path against a real PulseAudio started here in user mode: a
// null sink "ZelmSpeakers" with two loopbacks from a sine source into it,
// the first being the microphone monitor. The server is stopped by its PID.
#include "pulse_server.h"
#include "pulse_state.h"
#include "sidetone/sidetone.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

class PulseEndpointTest : public ::testing::Test {
protected:
    // The server with its sink and loopbacks; false when it did not come up.
    bool StartServer() {
        const std::string loopback = "module-loopback source=mic sink=zelmsink";
        if (!server.Start({"module-null-sink sink_name=zelmsink sink_properties=device.description=ZelmSpeakers",
                           "module-sine-source source_name=mic", loopback, loopback}))
            return false;
        for (int tries = 0; tries < 250; ++tries) {
            if (state.Read() && state.inputs.size() == 2)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    PulseServer server;
    PulseState state;
};

TEST_F(PulseEndpointTest, ThePathIsChosenByWhetherAServerAnswers) {
    EXPECT_EQ(sidetone::Sidetone(SidetoneLoop, false).MixerPath(), sidetone::MixerPathXP);
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(sidetone::Sidetone(SidetoneLoop, false).MixerPath(), sidetone::MixerPathEndpoint);
}

TEST_F(PulseEndpointTest, TransmitSwitchesTheLoopbackAndCloseRestoresIt) {
    ASSERT_TRUE(StartServer());
    // What the player had set up before the client came.
    ASSERT_TRUE(state.Set(0, false, -10.0f));
    ASSERT_TRUE(state.Read());
    const PulseState::Input other = state.inputs[1];

    sidetone::Sidetone tone(SidetoneLoop, false);
    ASSERT_TRUE(tone.Prepare("ZelmSpeakers", 0));
    ASSERT_TRUE(state.Read());
    EXPECT_TRUE(state.inputs[0].mute);  // quiet until a radio transmits

    struct Step {
        const char* name;
        std::function<void()> act;
        bool muted;
        float db;  // every channel (the sine source is mono)
    };
    // The range is -40 .. 0 dB: 1304 gives -5.216 dB, 5000 -20 dB.
    const Step steps[] = {
        {"volume 1304", [&] { tone.SetVolume(1304); }, true, -5.216f},
        {"transmit", [&] { tone.SetTransmitting(true); }, false, -5.216f},
        {"volume 5000", [&] { tone.SetVolume(5000); }, false, -20.0f},
        {"release", [&] { tone.SetTransmitting(false); }, true, -20.0f},
        {"close", [&] { tone.Close(); }, false, -10.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(state.Read());
        EXPECT_EQ(state.inputs[0].mute, step.muted);
        ASSERT_FALSE(state.inputs[0].db.empty());
        for (float db : state.inputs[0].db)
            EXPECT_NEAR(db, step.db, 0.05f);
        // The other input is never touched.
        EXPECT_EQ(state.inputs[1].mute, other.mute);
        EXPECT_EQ(state.inputs[1].db, other.db);
    }
}

TEST_F(PulseEndpointTest, AnIndexPastTheInputsFindsNothing) {
    ASSERT_TRUE(StartServer());
    sidetone::Sidetone tone(SidetoneLoop, false);
    EXPECT_FALSE(tone.Prepare("ZelmSpeakers", 2));
    EXPECT_FALSE(tone.Prepare("Another Device", 0));
    EXPECT_TRUE(tone.Prepare("ZelmSpeakers", 1));
}

}  // namespace
