// How the engine drives the sidetone: made at connect, fed the captured
// voice that is being sent, closed at shutdown. Wave mode in the file sound
// mode, so that what the player played can be read back.
#include "engine_fixture.h"
#include "sidetone/sidetone.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

class SidetoneWiringTest : public EngineTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelm-sidetone-XXXXXX";
        folder_ = mkdtemp(pattern);
        setenv("ZELM_AUDIO_DIR", folder_.c_str(), 1);
        EngineTest::SetUp();
    }
    void TearDown() override {
        EngineTest::TearDown();
        unsetenv("ZELM_AUDIO_DIR");
        std::filesystem::remove_all(folder_);
    }

    void Capture(short value, int flags) {
        std::vector<short> block(480, value);
        fake.Emit([&](const VoiceEvents& events) {
            events.onCapturedVoiceData(1, block.data(), static_cast<int>(block.size()), 1, &flags);
        });
    }

    // The samples of the player's file, after its header.
    std::vector<short> Played() {
        std::ifstream in(folder_ + "/sidetone.wav", std::ios::binary);
        in.seekg(44);
        std::vector<short> samples;
        short sample = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample))
            samples.push_back(sample);
        return samples;
    }

    std::string folder_;
};

TEST_F(SidetoneWiringTest, WithoutASidetoneModeNothingIsMade) {
    ConnectAll();
    EXPECT_EQ(engine->sidetone.load(), nullptr);
    EXPECT_FALSE(engine->SidetoneReady());
    engine->PushTalk(true, 0);
    Capture(1000, 2);
    EXPECT_EQ(fake.Count("voice_playSoundFile"), 0u);
}

TEST_F(SidetoneWiringTest, CapturedVoiceBeingSentIsPlayedAtTheIntercomVolume) {
    settings.sidetoneMode = SidetoneWave;
    engine->intercomLevel = 0;  // +6 dB
    ConnectAll();
    ASSERT_NE(engine->sidetone.load(), nullptr);
    EXPECT_TRUE(engine->SidetoneReady());
    EXPECT_EQ(engine->sidetone.load()->Volume(), 0);
    // Ten blocks being sent (4800 samples: one full 4096-sample block) and
    // ten that are not.
    for (int i = 0; i < 10; ++i) {
        Capture(1000, 2);
        Capture(3000, 0);
    }
    engine->ShutdownEngine();  // closes the player: the partial block is dropped
    EXPECT_EQ(engine->sidetone.load(), nullptr);
    const std::vector<short> played = Played();
    ASSERT_EQ(played.size(), 4096u);
    EXPECT_EQ(played.front(), 1995);
    EXPECT_EQ(played.back(), 1995);
}

TEST_F(SidetoneWiringTest, TheIntercomVolumeReachesAReadySidetone) {
    settings.sidetoneMode = SidetoneWave;
    ConnectAll();
    const std::pair<int32_t, int32_t> cases[] = {{5000, 5000}, {-3, 0}, {20000, 10000}};
    for (const auto& [raw, stored] : cases) {
        engine->SetIntercomVolume(0, raw);
        EXPECT_EQ(engine->sidetone.load()->Volume(), stored) << raw;
    }
}

// The sidetone follows the keys of all radios: on with the first key, off
// with the last release; a release never cuts a receiver cue, and a radio
// coming back while another transmits leaves the sidetone alone.
TEST_F(SidetoneWiringTest, TheSidetoneFollowsTheKeysOfAllRadios) {
    settings.sidetoneMode = SidetoneWave;
    settings.sidetoneFlag = 1;
    settings.halfDuplex = true;  // receiver cues play
    ConnectAll();
    ASSERT_TRUE(engine->SidetoneReady());
    ASSERT_TRUE(engine->sidetone.load()->CueLoaded()) << engine->sidetone.load()->CueRefusal();
    engine->micInSound = folder_ + "/mic_in.wav";
    std::ofstream(engine->micInSound) << "RIFF";
    fake.ClearCalls();
    const auto loops = [&] { return fake.Count("voice_playSoundFile(") - fake.Count("voice_playSoundFile(" + engine->micInSound); };
    const auto loopStops = [&] { return fake.Count("voice_stopSoundFile("); };
    const VoiceHandlerId vhf = engine->handler[1];
    const struct {
        const char* step;
        std::function<void()> act;
        size_t loops, loopStops;
    } steps[] = {
        {"F1 down", [&] { engine->PushTalk(true, 0); }, 1, 0},
        {"a carrier on GUARD", [&] { engine->PlayTalkStartCue(2); }, 1, 0},
        {"F2 down", [&] { engine->PushTalk(true, 1); }, 1, 0},
        {"F2 up", [&] { engine->PushTalk(false, 1); }, 1, 0},
        {"VHF lost and back while F1 is held",
         [&] {
             fake.EmitStatus(vhf, 0, VOICE_ERR_CONNECTION_LOST);
             Settle();
             TickAfter(1000);
             ASSERT_TRUE(engine->RadioConnected(1));
         },
         1, 0},
        {"F1 up", [&] { engine->PushTalk(false, 0); }, 1, 1},
        {"F3 down", [&] { engine->PushTalk(true, 2); }, 2, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(loops(), s.loops);
        EXPECT_EQ(loopStops(), s.loopStops);
    }
    EXPECT_EQ(fake.Count("voice_playSoundFile(" + engine->micInSound), 1u);
    // Only the loop was ever stopped: the receiver cue played on.
    EXPECT_EQ(fake.Count("voice_stopSoundFiles"), 0u);
    EXPECT_EQ(fake.Count("voice_stopSoundFile(" + engine->micInSound), 0u);
}

}  // namespace
