// Received voice as radio voice: a talker on VHF is heard through the
// listener's radio as the simulator places the two aircraft. The talker's
// microphone (capture.wav) holds three tones; the listener's playback.wav is
// measured while the listener's stand-in moves the talker about.
#include "simulator_session.h"
#include "sound_check.h"

#include <cmath>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using soundcheck::kRate;
using soundcheck::toneLevel;

// Below, inside and above the radio's pass band (about 500 to 2020 Hz).
// Whole numbers of hertz, so that a one-second capture loops seamlessly and a
// one-second span holds whole periods of each. None is a multiple of the
// radio's 400 Hz hum.
const double kLowHz = 170, kVoiceHz = 1700, kHighHz = 6000;
const int16_t kToneAmplitude = 3000;

const double kFeetPerNm = 6076.12;

// 20 log10 of a ratio of levels.
double Db(double level, double reference) {
    return 20 * std::log10(std::max(level, 1e-3) / std::max(reference, 1e-3));
}

// What was heard during one case: the three tones, and the noise between
// them (the mean of many one-hertz bins across the pass band that hold no
// tone, no hum and no overtone of the voice tone).
struct Heard {
    double low = 0, voice = 0, high = 0, noise = 0;
};

Heard Measure(const std::vector<int16_t>& samples, size_t from, size_t count) {
    Heard heard{toneLevel(samples, from, count, kLowHz), toneLevel(samples, from, count, kVoiceHz),
                toneLevel(samples, from, count, kHighHz), 0};
    double power = 0;
    int bins = 0;
    for (double hertz = 613; hertz < 2600; hertz += 97, ++bins) {
        const double level = toneLevel(samples, from, count, hertz);
        power += level * level;
    }
    heard.noise = std::sqrt(power / bins);
    return heard;
}

// Samples the playback device has written so far (it writes at real-time
// pace; the header may lag by a second, the file's size does not).
size_t PlayedSamples(const Client& client) {
    struct stat info {};
    if (stat((client.folder + "/playback.wav").c_str(), &info) != 0 || info.st_size < 44)
        return 0;
    return size_t(info.st_size - 44) / 2;
}

struct Case {
    const char* name;
    const char* world;  // stand-in commands placing the listener and the talker
    double rangeNm;     // from listener to talker, both 1000 ft above ground
};

}  // namespace

TEST_F(SimulatorSessionTest, TalkerOnVhfIsHeardByDistanceInTheWorldAndCleanOutside) {
    const double period = 1.0;  // one second of capture, looped
    std::vector<int16_t> tones(size_t(kRate * period), 0);
    for (double hertz : {kLowHz, kVoiceHz, kHighHz}) {
        std::vector<int16_t> one = soundcheck::tone(hertz, period, kToneAmplitude);
        for (size_t i = 0; i < tones.size(); ++i)
            tones[i] = int16_t(tones[i] + one[i]);
    }

    Client& listener = StartStrayClient("Listener");
    Client& talker = StartStrayClient("Talker", {}, [&tones](const std::string& folder) {
        soundcheck::writeWav(folder + "/capture.wav", tones);
    });
    ASSERT_NE(listener.window, None);
    ASSERT_NE(talker.window, None);

    SimStandIn listenerSim, talkerSim;
    ASSERT_TRUE(listenerSim.Start(listener.folder));
    ASSERT_TRUE(talkerSim.Start(talker.folder));
    listenerSim.Send(Login("ALPHA") + "\npeers 2\npeer 0 ALPHA 1000 0 3\ncontrol 1");
    talkerSim.Send(Login("BRAVO") + "\ncontrol 1");
    ASSERT_TRUE(listenerSim.WaitStatus(kClientActive | kConnected, kCheckPeriodMs + kWaitMs)) << listenerSim.lastReply;
    ASSERT_TRUE(talkerSim.WaitStatus(kClientActive | kConnected, kCheckPeriodMs + kWaitMs)) << talkerSim.lastReply;
    ASSERT_TRUE(observer.WaitForClientIn(1, "ALPHA-VHF", "124000", kWaitMs));
    ASSERT_TRUE(observer.WaitForClientIn(1, "BRAVO-VHF", "124000", kWaitMs));

    // BRAVO holds VHF's key throughout; ALPHA's stand-in moves BRAVO about.
    talkerSim.Send("ptt vhf 1");
    ASSERT_EQ(LogCount(listener, "Client \"BRAVO-VHF\" starts talking on VHF"), 1);

    const Case cases[] = {
        {"outside the 3D world", "world 0", 40},
        {"10 nm", "world 1", 10},
        {"40 nm", "world 1", 40},
        {"80 nm", "world 1", 80},
    };
    const size_t span = size_t(2 * kRate);  // two seconds heard per case
    std::vector<size_t> starts;
    for (const Case& c : cases) {
        listenerSim.Send(std::string(c.world) + "\npeer 1 BRAVO 1000 " + std::to_string(c.rangeNm * kFeetPerNm) +
                         " 3");
        usleep(1000 * 1000);  // the next update tick, and the voice already on its way
        starts.push_back(PlayedSamples(listener));
        usleep(useconds_t(span * 1000000 / kRate));
    }
    talkerSim.Send("ptt vhf 0");
    usleep(1500 * 1000);  // the header catches up with the last span
    const std::vector<int16_t> played = soundcheck::readWav(listener.folder + "/playback.wav");

    Heard heard[4];
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_GE(played.size(), starts[i] + span) << cases[i].name;
        heard[i] = Measure(played, starts[i], span);
    }
    std::ostringstream levels;  // shown with any failure
    for (size_t i = 0; i < 4; ++i)
        levels << cases[i].name << ": " << heard[i].low << " / " << heard[i].voice << " / " << heard[i].high
               << ", noise " << heard[i].noise << "; ";
    SCOPED_TRACE(levels.str());
    const Heard& clean = heard[0];
    const Heard& near = heard[1];
    const Heard& far = heard[2];

    // Outside the 3D world: the three tones as captured (the voice codec
    // keeps them within a few dB; measured: all within 2 dB), no noise
    // (measured: 56 dB below the voice).
    EXPECT_NEAR(Db(clean.voice, kToneAmplitude), 0, 3);
    EXPECT_NEAR(Db(clean.low, clean.voice), 0, 6);
    EXPECT_NEAR(Db(clean.high, clean.voice), 0, 6);
    EXPECT_LT(Db(clean.noise, clean.voice), -40);

    // Radio voice: the pass band keeps the voice tone and takes the others
    // down by more than 20 dB (measured: 31 dB and more).
    for (const Heard* radio : {&near, &far}) {
        EXPECT_LT(Db(radio->low, radio->voice), -20);
        EXPECT_LT(Db(radio->high, radio->voice), -20);
    }
    // At 40 nm (-23 dB of reception, -8 dB of gain, drop-outs): quieter
    // than at 10 nm and than clean voice by more than 6 dB (measured: 10 dB
    // and 9 dB), and static and drop-outs raise the noise between the tones
    // against the voice by more than 8 dB (measured: 15 dB).
    EXPECT_LT(Db(far.voice, near.voice), -6);
    EXPECT_LT(Db(far.voice, clean.voice), -6);
    EXPECT_GT(Db(far.noise, far.voice) - Db(near.noise, near.voice), 8);

    // At 80 nm: out of reach, nothing at all.
    EXPECT_LT(soundcheck::rms(played, starts[3], span), 1.0) << cases[3].name;
}
