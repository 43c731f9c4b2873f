// The Sidetone object over scripted services: the loop monitor switched by
// transmitting, the cue, the volume, the wave feed's gain, and Close.
#include "fake_voice_lib.h"
#include "fake_wave_device.h"
#include "scripted_topology.h"
#include "sidetone/endpoint_controls.h"
#include "sidetone/sidetone.h"
#include "sidetone/wave_out_player.h"

#include <gtest/gtest.h>
#include <vector>

using namespace scripted;

namespace {

// Each case gets a fresh machine with one endpoint, "Speakers", whose adapter part sums two
// monitor inputs. The voice library fake is reset first.
class SidetoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.Reset();
        // Inputs 0 and 1 of Sum; the cases call Prepare("Speakers", 1) and so work on "Mic
        // monitor".
        auto sum = MakeNode("Sum", {MakeMonitorInput("Line", 2), MakeMonitorInput("Mic monitor", 2)});
        auto endpoint = std::make_shared<Endpoint>();
        endpoint->name = "Speakers";
        endpoint->adapterPart = sum;
        // The mute node of "Mic monitor"; its level control sits at monitor->incoming[0].
        monitor = sum->incoming[1];
        machine->endpoints->items.push_back(endpoint);
    }

    sidetone::SidetoneServices Services(bool serverAnswers) {
        sidetone::SidetoneServices services;
        // Whether a server answers decides the mixer path, as the first case checks.
        services.soundServerAnswers = [serverAnswers] { return serverAnswers; };
        services.endpointSystem = [this] {
            // The sidetone owns what it is given; the machine stays the test's.
            struct View : sidetone::EndpointSystem {
                System* system;
                sidetone::Result CreateEnumerator(std::shared_ptr<sidetone::DeviceEnumerator>& e) override {
                    return system->CreateEnumerator(e);
                }
            };
            auto view = std::make_unique<View>();
            view->system = machine.get();
            return std::unique_ptr<sidetone::EndpointSystem>(std::move(view));
        };
        services.waveDevice = [this] {
            auto owned = std::make_unique<FakeWaveDevice>();
            // Blocks come back as soon as they are written, so the wave player never waits on this
            // output.
            owned->returnAtOnce = true;
            // Kept so that cases can read what was written. It stays valid only while the sidetone
            // that owns the device lives.
            device = owned.get();
            return std::unique_ptr<sidetone::WaveDevice>(std::move(owned));
        };
        services.openCircuitFile = ZELM_ASSETS "/opencircuit.wav";
        return services;
    }

    // One instance is shared by every case, which is why SetUp resets it.
    FakeVoiceLib& fake = FakeVoiceLib::Get();
    std::unique_ptr<System> machine = std::make_unique<System>();
    NodePtr monitor;
    FakeWaveDevice* device = nullptr;
};

TEST_F(SidetoneTest, ThePathFollowsTheSoundServer) {
    EXPECT_EQ(sidetone::Sidetone(SidetoneLoop, true, Services(true)).MixerPath(), sidetone::MixerPathEndpoint);
    EXPECT_EQ(sidetone::Sidetone(SidetoneLoop, true, Services(false)).MixerPath(), sidetone::MixerPathXP);
}

TEST_F(SidetoneTest, TransmittingSwitchesTheMonitorAndTheCue) {
    sidetone::Sidetone tone(SidetoneLoop, true, Services(true));
    ASSERT_TRUE(tone.CueLoaded());
    ASSERT_TRUE(tone.Prepare("Speakers", 1));
    Mute& mute = *monitor->mute;
    EXPECT_TRUE(mute.muted);
    // Calls made while preparing are cleared, so the counts below start from zero.
    fake.ClearCalls();

    // The exact text the fake records for playing the cue.
    const std::string play = "voice_playSoundFile(" ZELM_ASSETS "/opencircuit.wav, 3)";
    struct Step {
        bool pressed;
        bool muted;
        size_t plays, stops;
    };
    // On, on again (no second loop), off, on.
    const Step steps[] = {{true, false, 1, 0}, {true, false, 1, 0}, {false, true, 1, 1}, {true, false, 2, 1}};
    // The counts add up from ClearCalls: a repeated press adds no play, and a release adds one
    // stop.
    for (const Step& step : steps) {
        tone.SetTransmitting(step.pressed);
        EXPECT_EQ(mute.muted, step.muted);
        EXPECT_EQ(fake.Count(play), step.plays);
        EXPECT_EQ(fake.Count("voice_stopSoundFile("), step.stops);
    }
    // Quiet mutes the monitor and stops the cue, which gives the second stop.
    tone.Quiet();
    EXPECT_TRUE(mute.muted);
    EXPECT_EQ(fake.Count("voice_stopSoundFile("), 2u);
}

TEST_F(SidetoneTest, VolumeIsClampedAndSetsTheMonitorLevel) {
    sidetone::Sidetone tone(SidetoneLoop, false, Services(true));
    ASSERT_TRUE(tone.Prepare("Speakers", 1));
    Level& level = *monitor->incoming[0]->level;
    // Pairs of given and stored values: below 0 clamps to 0, and above 10000 clamps to 10000.
    const std::pair<int32_t, int32_t> cases[] = {{5000, 5000}, {-5, 0}, {12000, 10000}};
    for (const auto& [raw, stored] : cases) {
        tone.SetVolume(raw);
        EXPECT_EQ(tone.Volume(), stored);
        // Channel 0 of the monitor's level control holds the level computed from the stored value
        // over the Level's -40..10 dB range.
        EXPECT_NEAR(level.levels[0], sidetone::EndpointLevelDb({-40, 10, 0}, stored), 1e-4f);
    }
}

TEST_F(SidetoneTest, CloseRestoresTheMonitorAsFound) {
    Mute& mute = *monitor->mute;
    Level& level = *monitor->incoming[0]->level;
    // A state unlike the scripted start (muted, -12 dB on both channels), so that a restore can be
    // seen.
    mute.muted = false;
    level.levels = {-3.0f, -4.0f};
    sidetone::Sidetone tone(SidetoneLoop, false, Services(true));
    ASSERT_TRUE(tone.Prepare("Speakers", 1));
    // Both controls are changed before Close, so there is something to undo.
    tone.SetTransmitting(true);
    tone.SetVolume(0);
    tone.Quiet();
    tone.Close();
    EXPECT_FALSE(mute.muted);
    // Each channel gets back its own value, not one value for all.
    EXPECT_EQ(level.levels, std::vector<float>({-3.0f, -4.0f}));
    EXPECT_FALSE(tone.IsReady());
}

TEST_F(SidetoneTest, WaveFeedPlaysAScaledCopy) {
    struct Case {
        int32_t volume;
        int16_t in, out;
    };
    // 1304 is practically unity (+0.0016 dB), 0 is +6 dB, 10000 -40 dB.
    for (const Case& c : {Case{1304, 1000, 1000}, Case{0, 1000, 1995}, Case{10000, 10000, 100}}) {
        SCOPED_TRACE(c.volume);
        // Without a sound server the wave path runs on the fake device from Services, which
        // returns blocks at once.
        sidetone::Sidetone tone(SidetoneWave, false, Services(false));
        // An empty device name still prepares the wave path.
        ASSERT_TRUE(tone.Prepare("", 0));
        ASSERT_TRUE(tone.IsWaveActive());
        tone.SetVolume(c.volume);
        std::vector<short> block(480, c.in);
        for (int i = 0; i < 9; ++i)  // 4320 samples: one full block of 4096 goes out
            tone.FeedWaveSidetone(block.data(), static_cast<int>(block.size()), 1);
        EXPECT_EQ(block[0], c.in);  // the library's buffer is left as it was
        ASSERT_EQ(device->written.size(), 1u);
        // The device's byte buffer is read as 16-bit samples.
        const short* played = reinterpret_cast<const short*>(device->written[0]->data);
        // The gain shows at both ends of the block: 1000 at +6 dB is 1000 × 1.995 ≈ 1995, and
        // 10000 at -40 dB is 10000 × 0.01 = 100.
        EXPECT_EQ(played[0], c.out);
        EXPECT_EQ(played[4095], c.out);
    }
}

TEST_F(SidetoneTest, AMissingCueFileLeavesTheCueSilent) {
    auto services = Services(true);
    // A cue path that does not exist.
    services.openCircuitFile = "/nonexistent/opencircuit.wav";
    sidetone::Sidetone tone(SidetoneLoop, true, services);
    ASSERT_TRUE(tone.Prepare("Speakers", 1));
    fake.ClearCalls();
    tone.SetTransmitting(true);
    tone.SetTransmitting(false);
    // With no cue loaded no voice_ call is made at all, yet the monitor still mutes again on
    // release.
    EXPECT_EQ(fake.Count("voice_"), 0u);
    EXPECT_TRUE(monitor->mute->muted);
}

}  // namespace
