/*
 * Tests of the engine's transmit side against the fake voice library: volume text, push-to-talk
 * keying and its failures, half-duplex muting, volume, AGC and ear settings, and the transmit time
 * limit. Each engine test connects through the fixture, drives the engine's public calls, then
 * checks the library calls the fake recorded, the view's shown texts and timer flag, and the log.
 * In the expected call strings, radio 1's handler is 2 and radio 2's is 3. Calls and log are
 * cleared before a phase so that counts cover only that phase.
 */
#include "engine/volume_text.h"
#include "engine_fixture.h"

#include <fstream>
#include <functional>

// The cases lie on one line, 6 dB less per 1304 steps from +6 at 0, rounded to whole decibels:
// 12000 gives 6 - 55.2, shown as -49.0.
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
    // The press activates capture first, then sets self variable 10 to 0 and flushes it.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                                "voice_activateCaptureDevice(2)",
                                "voice_setClientSelfVariableAsInt(2, 10, 0)",
                                "voice_flushClientSelfUpdates(2, null)",
                            }));
    fake.ClearCalls();
    ClearLog();
    // A second press of a held radio sends nothing and logs nothing, so a caller may repeat
    // presses.
    EXPECT_TRUE(engine->PushTalk(true, 1));
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(Logged().empty());

    // The release switches input off and takes VHF's transmit path off the
    // microphone: an idle radio gets none of its blocks.
    EXPECT_FALSE(engine->PushTalk(false, 1));
    // The release runs in the reverse order of the press: the variable goes back to 1 and is
    // flushed before capture is deactivated.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                                "voice_setClientSelfVariableAsInt(2, 10, 1)",
                                "voice_flushClientSelfUpdates(2, null)",
                                "voice_deactivateCaptureDevice(2)",
                            }));
    EXPECT_TRUE(LoggedLine("PushTalk: RELEASE on radio(1)"));
}

TEST_F(EngineTest, FailedInputChangeLeavesTransmitOff) {
    ConnectAll();
    fake.script.results["voice_setClientSelfVariableAsInt"] = VOICE_ERR_NOT_CONNECTED;
    // A failed variable set makes PushTalk return false and leaves pushTalkPressed off; the log
    // carries the library's error code.
    EXPECT_FALSE(engine->PushTalk(true, 0));
    EXPECT_FALSE(engine->pushTalkPressed[0]);
    EXPECT_TRUE(LoggedLine("Error toggling push-to-talk: error 1"));
}

TEST_F(EngineTest, HalfDuplexMutesTheTransmittingRadio) {
    ConnectAll();
    // In half duplex, the pressed radio is muted: the library gets a -40 volume_modifier once, and
    // the box shows -40.0.
    settings.halfDuplex = true;
    engine->radioVolume[1] = 652;
    engine->PushTalk(true, 1);
    EXPECT_TRUE(engine->muted[1]);
    // Changed while muted: the release restores the new volume.
    engine->radioVolume[1] = 2609;
    engine->PushTalk(false, 1);
    EXPECT_FALSE(engine->muted[1]);
    // Only two texts appear: the mute and the volume stored at release time; the 652 set before
    // the press is never shown.
    EXPECT_EQ(view.shown, (std::vector<std::string>{"volume 1 -40.0", "volume 1 -6.0"}));
    EXPECT_EQ(fake.Count("voice_setPlaybackConfigValue(2, volume_modifier, -40.0)"), 1u);
    EXPECT_TRUE(LoggedLine("CVoiceEngine::MuteRadioVolume muting VHF"));
    EXPECT_TRUE(LoggedLine("CVoiceEngine::UnMuteRadioVolume un-muting VHF"));
}

// Without half duplex and outside the world, a press mutes nothing and shows nothing.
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
    // A failing library call makes SetRadioVolume return false and adds no text, so the view keeps
    // its two texts.
    fake.script.results["voice_setPlaybackConfigValue"] = VOICE_ERR_INVALID_HANDLER;
    EXPECT_FALSE(engine->SetRadioVolume(0, 0));
    EXPECT_EQ(view.shown.size(), 2u);
}

TEST_F(EngineTest, AgcReachesEveryHandler) {
    engine->SetAGC(false);
    EXPECT_FALSE(engine->agcOn);
    // There are three calls, one per handler, and handler 3 is among them.
    EXPECT_EQ(fake.Count("voice_setPreProcessorConfigValue"), 3u);
    EXPECT_EQ(fake.Count("voice_setPreProcessorConfigValue(3, agc, false)"), 1u);
}

// A transmission held past the limit is released once, with its cue and one
// line, whoever holds it; the holder must let go and press again. Each
// holder calls the engine as its caller in the window does: a held key
// repeats its press; a box is cleared by the release, so it is let go
// already and ticking it is a new press; the simulator's flag is compared
// with what it holds at each tick.
TEST_F(EngineTest, TransmitLimitReleasesEveryHolderUntilItPressesAgain) {
    // A file that begins with RIFF lets the limit cue play; radio 1's ear is set to right for the
    // cue's flags.
    const std::string cue = ::testing::TempDir() + "transmit_limit.wav";
    std::ofstream(cue) << "RIFF";
    engine->transmitLimitSound = cue;
    settings.radioEar[1] = EarRight;
    settings.transmitLimitSeconds = 120;
    using Step = std::function<void(CVoiceEngine&)>;
    const auto hold = [](TalkHolder who, bool holds) {
        return [who, holds](CVoiceEngine& e) { e.HoldTalk(1, who, holds); };
    };
    // Presses only while the engine does not report the simulator as holding, as a per-tick
    // comparison with the simulator's flag would.
    const Step simulatorOn = [](CVoiceEngine& e) {
        if (!e.Holds(1, TalkHolder::Simulator))
            e.HoldTalk(1, TalkHolder::Simulator, true);
    };
    const Step nothing = [](CVoiceEngine&) {};
    struct Holder {
        const char* name;
        Step press, keep, release;  // keep: once per tick while it holds
    } holders[] = {
        {"key", hold(TalkHolder::Key, true), hold(TalkHolder::Key, true), hold(TalkHolder::Key, false)},
        {"box", hold(TalkHolder::Box, true), nothing, nothing},
        {"stick button", hold(TalkHolder::Stick, true), nothing, hold(TalkHolder::Stick, false)},
        {"simulator", simulatorOn, simulatorOn, hold(TalkHolder::Simulator, false)},
    };
    ConnectAll();
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        fake.ClearCalls();
        ClearLog();
        holder.press(*engine);
        ASSERT_TRUE(engine->pushTalkPressed[1]);
        EXPECT_TRUE(view.timerOn) << "the transmission is timed";
        // 119 s plus the next 1 s lands exactly on the 120 s limit: the first tick keeps the key
        // and the second releases it.
        TickAfter(119000);
        holder.keep(*engine);
        EXPECT_TRUE(engine->pushTalkPressed[1]) << "within the limit";
        TickAfter(1000);
        EXPECT_FALSE(engine->pushTalkPressed[1]) << "released at the limit";
        EXPECT_EQ(fake.Count("voice_setClientSelfVariableAsInt(2, 10, 1)"), 1u);
        EXPECT_EQ(fake.Count("voice_playSoundFile(" + cue + ", 9)"), 1u) << "its cue, in the radio's ear";
        EXPECT_TRUE(LoggedLine("PushTalk: VHF transmitted for 120 s, the limit: released until pushed again"));
        EXPECT_FALSE(view.timerOn) << "nothing left to time";
        // Still held: nothing keys again, however long.
        for (int tick = 0; tick < 5; ++tick) {
            holder.keep(*engine);
            TickAfter(1000);
        }
        EXPECT_FALSE(engine->pushTalkPressed[1]);
        // Only the first press set variable 10 to 0: the keep steps after the limit never key
        // again.
        EXPECT_EQ(fake.Count("voice_setClientSelfVariableAsInt(2, 10, 0)"), 1u) << "the one press";
        EXPECT_EQ(fake.Count("voice_playSoundFile"), 1u);
        // Let go and pressed again: a new transmission, with its own time.
        holder.release(*engine);
        holder.press(*engine);
        EXPECT_TRUE(engine->pushTalkPressed[1]);
        TickAfter(119000);
        EXPECT_TRUE(engine->pushTalkPressed[1]);
        // The box has no release step, so it is let go here; the assert after this ensures that
        // the next holder starts with nothing held.
        engine->HoldTalk(1, TalkHolder::Box, false);
        holder.release(*engine);
        ASSERT_FALSE(engine->pushTalkPressed[1]);
    }
}

TEST_F(EngineTest, TransmitLimitZeroLetsATransmissionRunOn) {
    // A limit of zero starts no timer, and an hour of ticks neither releases the key nor plays a
    // cue.
    settings.transmitLimitSeconds = 0;
    ConnectAll();
    engine->PushTalk(true, 0);
    EXPECT_FALSE(view.timerOn);
    TickAfter(3600 * 1000);
    EXPECT_TRUE(engine->pushTalkPressed[0]);
    EXPECT_EQ(fake.Count("voice_playSoundFile"), 0u);
}

TEST_F(EngineTest, EarsReachTheHandlersAndPlaceTheReceiverCues) {
    struct Case {
        int32_t ear;
        const char* text;
        int cueFlags;
    } cases[] = {{EarLeft, "left", 1 | VOICE_SOUND_LEFT}, {EarRight, "right", 1 | VOICE_SOUND_RIGHT}, {EarBoth, "both", 1}};
    const std::string cue = ::testing::TempDir() + "mic_in.wav";
    std::ofstream(cue) << "RIFF";
    engine->micInSound = cue;
    // Half duplex lets receiver cues play; each ear adds its side flag to the cue's flags, and
    // both ears add none.
    settings.halfDuplex = true;
    ConnectAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake.ClearCalls();
        settings.radioEar[2] = c.ear;
        EXPECT_TRUE(engine->SetRadioEar(2));
        // SetRadioEar reads the ear from settings and sends it as text to radio 2's handler 3.
        EXPECT_EQ(fake.Count(std::string("voice_setPlaybackConfigValue(3, ear, ") + c.text + ")"), 1u);
        engine->PlayTalkStartCue(2);
        EXPECT_EQ(fake.Count("voice_playSoundFile(" + cue + ", " + std::to_string(c.cueFlags) + ")"), 1u);
    }
}
