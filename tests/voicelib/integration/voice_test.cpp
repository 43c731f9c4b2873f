// Voice between clients through a real mumble-server, in the file sound
// mode: each client captures from and plays into a folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "server_fixture.h"
#include "sound_check.h"

namespace {

using std::chrono::milliseconds;

std::atomic<bool> zeroPlayback{false};
std::atomic<int> playbackBlocks{0};
std::atomic<int> sentBlocks{0};
std::atomic<int> unsentBlocks{0};

// Long enough for a steady tone after the start of a transmission.
constexpr milliseconds kTalkTime{500};
constexpr double kLoud = 1000;  // RMS; the tones are sent at 8000 peak

class VoiceTest : public SoundServerTest {
protected:
    void SetUp() override {
        zeroPlayback = false;
        playbackBlocks = 0;
        sentBlocks = 0;
        unsentBlocks = 0;
        ServerTest::SetUp();
    }
    VoiceEvents eventRecord() const override {
        VoiceEvents events = EventLog::record();
        events.onPlaybackVoiceData = [](VoiceHandlerId, VoiceClientId, short* samples, int count, int) {
            ++playbackBlocks;
            if (zeroPlayback) std::fill(samples, samples + count, 0);
        };
        events.onCapturedVoiceData = [](VoiceHandlerId, short*, int, int, int* flags) {
            ++(*flags & 2 ? sentBlocks : unsentBlocks);
        };
        return events;
    }

    // A client whose capture device plays a tone, its input still deactivated.
    Radio talker(const char* nick, unsigned portOffset, double hertz) {
        return talker(nick, portOffset, soundcheck::tone(hertz, 1.0, 8000));
    }
    // The same with capture played in a loop.
    Radio talker(const char* nick, unsigned portOffset, const std::vector<int16_t>& capture) {
        Radio radio = connectedRadio(nick, portOffset);
        soundcheck::writeWav(radio.folder + "/capture.wav", capture);
        EXPECT_EQ(voice_openCaptureDevice(radio.handler, "file", radio.folder.c_str()), ok);
        EXPECT_EQ(voice_activateCaptureDevice(radio.handler), ok);
        return radio;
    }
    Radio listener(const char* nick, unsigned portOffset) {
        Radio radio = connectedRadio(nick, portOffset);
        EXPECT_EQ(voice_openPlaybackDevice(radio.handler, "file", radio.folder.c_str()), ok);
        return radio;
    }
    static void setInput(const Radio& radio, bool active) {
        ASSERT_EQ(voice_setClientSelfVariableAsInt(radio.handler, VOICE_CLIENT_INPUT_DEACTIVATED, active ? 0 : 1), ok);
        ASSERT_EQ(voice_flushClientSelfUpdates(radio.handler, nullptr), ok);
    }
    // Waits until at hears talker start (1) or stop (0) talking.
    static bool heard(const Radio& at, const Radio& talker, int status) {
        return await(at.handler, [&](const RecordedEvent& e) {
            return e.kind == "TalkStatusChanged" && e.a == static_cast<uint64_t>(status) && e.c == talker.client;
        });
    }
    // One transmission of talker, heard by listener from start to end.
    static void transmit(const Radio& talker, const Radio& listener) {
        EventLog::instance().clear();
        setInput(talker, true);
        ASSERT_TRUE(heard(listener, talker, 1));
        std::this_thread::sleep_for(kTalkTime);
        setInput(talker, false);
        ASSERT_TRUE(heard(listener, talker, 0));
    }
    // What the listener's device played, complete once it is closed.
    static std::vector<int16_t> recording(const Radio& listener) {
        EXPECT_EQ(voice_closePlaybackDevice(listener.handler), ok);
        return soundcheck::readWav(listener.folder + "/playback.wav");
    }
    // The level of a run without its first and last blocks.
    static double steadyLevel(const std::vector<int16_t>& samples, const soundcheck::Run& run) {
        return soundcheck::medianBlockLevel(samples, run, 5);
    }
};

}  // namespace

TEST_F(VoiceTest, ToneCapturedByOneIsHeardByTheOtherWithTalkStatus) {
    const Radio alpha = talker("Alpha", 0, 1000);
    const Radio bravo = listener("Bravo", 0);
    EventLog::instance().clear();
    setInput(alpha, true);
    ASSERT_TRUE(heard(bravo, alpha, 1));
    EXPECT_TRUE(heard(alpha, alpha, 1)) << "the own transmission starts";
    std::this_thread::sleep_for(kTalkTime);
    setInput(alpha, false);
    ASSERT_TRUE(heard(bravo, alpha, 0));
    EXPECT_TRUE(heard(alpha, alpha, 0)) << "the own transmission ends";
    for (const RecordedEvent& e : EventLog::instance().of(bravo.handler)) {
        if (e.kind == "TalkStatusChanged") {
            EXPECT_EQ(e.b, 0u) << "channel voice is no whisper";
        }
    }
    const auto samples = recording(bravo);
    const soundcheck::Run run = soundcheck::loudestRun(samples, kLoud);
    ASSERT_GE(run.blocks, 30u) << "most of the half second of tone";
    EXPECT_NEAR(soundcheck::dominantFrequency(samples, run.first * 480, run.blocks * 480), 1000, 10);
    EXPECT_NEAR(steadyLevel(samples, run), 8000 / std::sqrt(2.0), 8000 / std::sqrt(2.0) * 0.2);
}

TEST_F(VoiceTest, PlaybackHandlerThatZeroesTheBlockSilencesTheListener) {
    const Radio alpha = talker("Alpha", 0, 1000);
    const Radio bravo = listener("Bravo", 0);
    zeroPlayback = true;
    transmit(alpha, bravo);
    const auto samples = recording(bravo);
    EXPECT_GT(playbackBlocks.load(), 30);
    EXPECT_EQ(soundcheck::loudestRun(samples, 10).blocks, 0u);
}

TEST_F(VoiceTest, VolumeModifierLowersTheListenerBySixDecibels) {
    const Radio alpha = talker("Alpha", 0, 1000);
    const Radio bravo = listener("Bravo", 0);
    transmit(alpha, bravo);
    ASSERT_EQ(voice_setPlaybackConfigValue(bravo.handler, "volume_modifier", "-6.0"), ok);
    // Silence between the two, so that the recording tells them apart.
    std::this_thread::sleep_for(kTalkTime);
    transmit(alpha, bravo);
    const auto samples = recording(bravo);
    // The pause between them is 50 blocks: a gap of up to 10 is one transmission.
    const auto runs = soundcheck::loudRuns(samples, kLoud, 10);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_GE(runs[0].blocks, 30u);
    ASSERT_GE(runs[1].blocks, 30u);
    const double change = 20 * std::log10(steadyLevel(samples, runs[1]) / steadyLevel(samples, runs[0]));
    EXPECT_NEAR(change, -6.0, 0.5);
}

// Each ear against the levels of a received tone in the listener's two
// channels: one ear at full and the other silent, or both at -3 dB, so that
// the power is the same wherever the radio is heard. Nothing is placed in one
// ear at first: the file stays mono until something is.
TEST_F(VoiceTest, EachEarHearsTheToneAtTheSamePower) {
    const Radio alpha = talker("Alpha", 0, 1000);
    const Radio bravo = listener("Bravo", 0);
    // Another radio of the listener on the same device, heard in its ear.
    VoiceHandlerId other = 0;
    ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &other), ok);
    ASSERT_EQ(voice_openPlaybackDevice(other, "file", bravo.folder.c_str()), ok);
    transmit(alpha, bravo);
    EXPECT_EQ(soundcheck::wavChannels(bravo.folder + "/playback.wav"), 1) << "nothing placed in one ear";
    EXPECT_FALSE(soundcheck::readWav(bravo.folder + "/playback.wav").empty());

    struct Case {
        const char* ear;
        const char* otherEar;
        double leftDb, rightDb;  // against full power; below -40 is silent
    } cases[] = {
        {"left", "both", 0, -99},
        {"right", "both", -99, 0},
        {"both", "left", -3.01, -3.01},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(voice_setPlaybackConfigValue(bravo.handler, "ear", c.ear), ok);
        ASSERT_EQ(voice_setPlaybackConfigValue(other, "ear", c.otherEar), ok);
        std::this_thread::sleep_for(kTalkTime);  // a pause between the tones
        transmit(alpha, bravo);
    }
    ASSERT_EQ(voice_closePlaybackDevice(other), ok);
    ASSERT_EQ(voice_destroyServerConnectionHandler(other), ok);
    EXPECT_EQ(voice_closePlaybackDevice(bravo.handler), ok);
    std::vector<int16_t> left, right;
    ASSERT_TRUE(soundcheck::readStereoWav(bravo.folder + "/playback.wav", left, right));
    std::vector<int16_t> either(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        either[i] = static_cast<int16_t>(std::min(32767, std::max(std::abs(left[i]), std::abs(right[i]))));
    // The first tone (mono, then made the same in both channels) and one per case.
    const auto runs = soundcheck::loudRuns(either, kLoud, 10);
    ASSERT_EQ(runs.size(), 1 + std::size(cases));
    const double full = steadyLevel(left, runs[0]);  // both channels, as a mono device plays it
    const auto db = [&](const std::vector<int16_t>& channel, const soundcheck::Run& run) {
        return 20 * std::log10(std::max(steadyLevel(channel, run), 1e-3) / full);
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("ear ") + c.ear);
        const soundcheck::Run& run = runs[i + 1];
        ASSERT_GE(run.blocks, 30u);
        const double leftDb = db(left, run), rightDb = db(right, run);
        for (auto [measured, expected] : {std::pair{leftDb, c.leftDb}, std::pair{rightDb, c.rightDb}}) {
            if (expected < -40) {
                EXPECT_LT(measured, -40);
            } else {
                EXPECT_NEAR(measured, expected, 0.5);
            }
        }
        const double powerDb = 10 * std::log10(std::pow(10, leftDb / 10) + std::pow(10, rightDb / 10));
        EXPECT_NEAR(powerDb, 0, 0.5) << "constant power";
        std::printf("ear %s: left %.2f dB, right %.2f dB, power %.2f dB\n", c.ear, leftDb, rightDb, powerDb);
    }
}

TEST_F(VoiceTest, DeactivatedInputSendsNothing) {
    const Radio alpha = talker("Alpha", 0, 1000);
    const Radio bravo = listener("Bravo", 0);
    EventLog::instance().clear();
    std::this_thread::sleep_for(kTalkTime);
    EXPECT_GT(unsentBlocks.load(), 20) << "captured and shown";
    EXPECT_EQ(sentBlocks.load(), 0);
    for (const RecordedEvent& e : EventLog::instance().all())
        EXPECT_NE(e.kind, "TalkStatusChanged") << "handler " << e.handler << " status " << e.a << " client " << e.c << " alpha " << alpha.handler << " bravo " << bravo.handler;
    EXPECT_EQ(soundcheck::loudestRun(soundcheck::readWav(bravo.folder + "/playback.wav"), 10).blocks, 0u);
    // The same set-up does send once the input is active.
    setInput(alpha, true);
    EXPECT_TRUE(heard(bravo, alpha, 1));
    EXPECT_GT(sentBlocks.load(), 0);
}

TEST_F(VoiceTest, TwoHandlersOfOneClientTransmitAtOnce) {
    const Radio uhf = talker("Alpha-UHF", 0, 1000);
    const Radio vhf = talker("Alpha-VHF", 1, 600);
    const Radio uhfListener = listener("Bravo-UHF", 0);
    const Radio vhfListener = listener("Bravo-VHF", 1);
    setInput(uhf, true);
    setInput(vhf, true);
    ASSERT_TRUE(heard(uhfListener, uhf, 1));
    ASSERT_TRUE(heard(vhfListener, vhf, 1));
    std::this_thread::sleep_for(kTalkTime);
    setInput(uhf, false);
    setInput(vhf, false);
    ASSERT_TRUE(heard(uhfListener, uhf, 0));
    ASSERT_TRUE(heard(vhfListener, vhf, 0));
    const struct {
        const Radio& listener;
        double hertz;
    } cases[] = {{uhfListener, 1000}, {vhfListener, 600}};
    for (const auto& c : cases) {
        const auto samples = recording(c.listener);
        const soundcheck::Run run = soundcheck::loudestRun(samples, kLoud);
        ASSERT_GE(run.blocks, 30u) << c.hertz;
        EXPECT_NEAR(soundcheck::dominantFrequency(samples, run.first * 480, run.blocks * 480), c.hertz, 10);
    }
}

// The gain control brings speech captured anywhere between quiet and loud
// to one level, without making the noise of the pauses much louder.
TEST_F(VoiceTest, GainControlBringsSpeechToOneLevel) {
    const std::vector<int16_t> phrase = soundcheck::spoken("Viper two, ready for departure, runway two seven");
    ASSERT_GT(phrase.size(), 48000u) << "espeak-ng and sox make the phrase";
    const double phraseDb = soundcheck::activeLevelDb(phrase, 0, phrase.size());
    const double capturedDb[] = {-35, -19, -10};
    constexpr double kTargetDb = -18, kNoiseDb = -65;
    constexpr std::size_t kPause = 48000;
    // Each level on a server of its own, all at once: the phrase, then a
    // pause, over a faint noise floor, looped.
    std::vector<Radio> talkers, listeners;
    std::vector<std::vector<int16_t>> captures;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 32768 * std::pow(10, kNoiseDb / 20));
    for (unsigned i = 0; i < 3; ++i) {
        const double gain = std::pow(10, (capturedDb[i] - phraseDb) / 20);
        std::vector<int16_t> capture(phrase.size() + kPause);
        for (std::size_t n = 0; n < capture.size(); ++n) {
            const double voice = n < phrase.size() ? phrase[n] * gain : 0;
            capture[n] = static_cast<int16_t>(std::clamp(voice + noise(random), -32768.0, 32767.0));
        }
        captures.push_back(capture);
        const std::string nick = "Level" + std::to_string(i);
        talkers.push_back(talker(nick.c_str(), i, capture));
        listeners.push_back(listener(("Ear" + std::to_string(i)).c_str(), i));
        ASSERT_EQ(voice_setPreProcessorConfigValue(talkers[i].handler, "agc", "true"), ok);
    }
    const std::size_t loop = captures[0].size();
    for (const Radio& radio : talkers) setInput(radio, true);
    // The first loop lets the gain settle; the second is measured.
    std::this_thread::sleep_for(milliseconds(2 * loop * 1000 / 48000 + 300));
    for (const Radio& radio : talkers) setInput(radio, false);
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_TRUE(heard(listeners[i], talkers[i], 0)) << capturedDb[i];
        const auto samples = recording(listeners[i]);
        const soundcheck::Run run = soundcheck::loudestRun(samples, 1);
        ASSERT_GT(run.blocks * 480, loop + 48000) << capturedDb[i];
        // One whole loop, clear of the transmission's end.
        const std::size_t from = (run.first + run.blocks) * 480 - loop - 24000;
        const double outDb = soundcheck::activeLevelDb(samples, from, loop);
        EXPECT_NEAR(outDb, kTargetDb, 3.0) << "speech captured at " << capturedDb[i] << " dBFS";
        const double noiseRise = soundcheck::pauseLevelDb(samples, from, loop) -
                                 soundcheck::pauseLevelDb(captures[i], 0, loop);
        EXPECT_LE(noiseRise, 20.0) << "speech captured at " << capturedDb[i] << " dBFS";
        std::printf("gain control: speech at %.0f dBFS goes out at %.1f dBFS, pauses %+.1f dB\n", capturedDb[i], outDb,
                    noiseRise);
    }
}
