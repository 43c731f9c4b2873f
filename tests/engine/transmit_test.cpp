#include "engine/volume_text.h"
#include "engine_fixture.h"

TEST(VolumeText, WholeDecibelsOnTheVolumeScale) {
    struct Case {
        int32_t volume;
        const char* text;
    } cases[] = {
        {0, "6.0"},     {652, "3.0"},     {1304, "0.0"},     {2609, "-6.0"},
        {5000, "-17.0"}, {10000, "-40.0"}, {12000, "-49.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeText(c.volume), c.text) << c.volume;
}

TEST_F(EngineTest, PushTalkSendsOnlyChanges) {
    ConnectAll();
    EXPECT_TRUE(engine->PushTalk(true, 1));
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                                "voice_activateCaptureDevice(2)",
                                "voice_setClientSelfVariableAsInt(2, 10, 0)",
                                "voice_flushClientSelfUpdates(2, null)",
                            }));
    fake.ClearCalls();
    ClearLog();
    EXPECT_TRUE(engine->PushTalk(true, 1));
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(Logged().empty());

    // The capture device of VHF is active already: the release only switches input off.
    EXPECT_FALSE(engine->PushTalk(false, 1));
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                                "voice_setClientSelfVariableAsInt(2, 10, 1)",
                                "voice_flushClientSelfUpdates(2, null)",
                            }));
    EXPECT_TRUE(LoggedLine("PushTalk: RELEASE on radio(1)"));
}

TEST_F(EngineTest, FailedInputChangeLeavesTransmitOff) {
    ConnectAll();
    fake.script.results["voice_setClientSelfVariableAsInt"] = VOICE_ERR_NOT_CONNECTED;
    EXPECT_FALSE(engine->PushTalk(true, 0));
    EXPECT_FALSE(engine->pushTalkPressed[0]);
    EXPECT_TRUE(LoggedLine("Error toggling push-to-talk: error 1"));
}

TEST_F(EngineTest, HalfDuplexMutesTheTransmittingRadio) {
    ConnectAll();
    settings.halfDuplex = true;
    engine->radioVolume[1] = 652;
    engine->PushTalk(true, 1);
    EXPECT_TRUE(engine->muted[1]);
    // Changed while muted: the release restores the new volume.
    engine->radioVolume[1] = 2609;
    engine->PushTalk(false, 1);
    EXPECT_FALSE(engine->muted[1]);
    EXPECT_EQ(view.shown, (std::vector<std::string>{"volume 1 -40.0", "volume 1 -6.0"}));
    EXPECT_EQ(fake.Count("voice_setPlaybackConfigValue(2, volume_modifier, -40.0)"), 1u);
    EXPECT_TRUE(LoggedLine("CVoiceEngine::MuteRadioVolume muting VHF"));
    EXPECT_TRUE(LoggedLine("CVoiceEngine::UnMuteRadioVolume un-muting VHF"));
}

TEST_F(EngineTest, FullDuplexOutsideTheWorldKeepsListening) {
    ConnectAll();
    engine->PushTalk(true, 0);
    EXPECT_FALSE(engine->muted[0]);
    EXPECT_TRUE(view.shown.empty());
}

TEST_F(EngineTest, VolumesReachTheLibraryAndTheirBoxes) {
    EXPECT_TRUE(engine->SetRadioVolume(2, 0));
    EXPECT_TRUE(engine->SetIntercomVolume(0, 2609));
    EXPECT_EQ(view.shown, (std::vector<std::string>{"volume 2 6.0", "intercom -6.0"}));
    EXPECT_TRUE(LoggedLine("New volume_modifier for radio[2]: 6.0 (raw 0)"));
    EXPECT_TRUE(LoggedLine("New Intercom volume for device[0]: -6.0 (raw 2609)"));
    fake.script.results["voice_setPlaybackConfigValue"] = VOICE_ERR_INVALID_HANDLER;
    EXPECT_FALSE(engine->SetRadioVolume(0, 0));
    EXPECT_EQ(view.shown.size(), 2u);
}

TEST_F(EngineTest, AgcReachesEveryHandler) {
    engine->SetAGC(false);
    EXPECT_FALSE(engine->agcOn);
    EXPECT_EQ(fake.Count("voice_setPreProcessorConfigValue"), 3u);
    EXPECT_EQ(fake.Count("voice_setPreProcessorConfigValue(3, agc, false)"), 1u);
}
