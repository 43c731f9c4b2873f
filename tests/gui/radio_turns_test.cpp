// Stations taking turns on one VHF frequency, heard in the 3D world: each
// is heard as itself, only a true overlap gives the blocking tone, a station
// out of reach leaves neither voice nor cue, and the player transmitting
// over an earlier station hears the blocking tone ("-B"). The listener's
// playback.wav is read span by span; its log tells who was a talker. The
// same again with the listener behind a relay that delays what the server
// sends by random amounts.
#include "jitter_relay.h"
#include "simulator_session.h"
#include "sound_check.h"

#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using soundcheck::kRate;

const double kFeetPerNm = 6076.12;
// Each station's microphone: a tone of its own in the radio's pass band, away
// from the blocking tone (1500 to 1900 Hz) and the 400 Hz hum.
const double kBravoHz = 700, kCharlieHz = 1100;

void Sleep(double seconds) {
    usleep(useconds_t(seconds * 1e6));
}

// Samples the listener's device has written so far.
size_t Played(const Client& client) {
    struct stat info {};
    if (stat((client.folder + "/playback.wav").c_str(), &info) != 0 || info.st_size < 44)
        return 0;
    return size_t(info.st_size - 44) / 2;
}

// What a span of the recording sounds like: "silence", "BRAVO", "CHARLIE",
// "blocking tone" or the dominant frequency.
std::string Heard(const std::vector<int16_t>& played, size_t from, size_t to) {
    if (to > played.size() || from >= to)
        return "not recorded";
    if (soundcheck::rms(played, from, to - from) < 1.0)
        return "silence";
    const double hertz = soundcheck::dominantFrequency(played, from, to - from);
    if (std::abs(hertz - kBravoHz) <= 20)
        return "BRAVO";
    if (std::abs(hertz - kCharlieHz) <= 20)
        return "CHARLIE";
    if (hertz >= 1450 && hertz <= 1950)
        return "blocking tone";
    return std::to_string(int(hertz)) + " Hz";
}

// Where the receiver's end cue (a rush of noise, 450 to 3500 Hz) lies
// against the end of a station's voice (its tone) in a span that starts
// with the key pressed: "after the voice" when it begins within 0.2 s after
// the last block of the tone and not before. Voice blocks hold the tone at
// its steady level and next to nothing at 2500 and 2950 Hz (no overtone of
// the tone: measured under 100). Only BRAVO's tone (measured: 6000) stands
// well above what the cue has at its frequency (under 1700); CHARLIE's,
// which the radio's band-stop takes down to 900, does not.
std::string EndCue(const std::vector<int16_t>& played, size_t from, size_t to, double hertz) {
    const size_t block = 480;
    if (to > played.size())
        return "not recorded";
    const double steady = soundcheck::toneLevel(played, from + 40 * block, 50 * block, hertz);
    auto voice = [&](size_t at) { return soundcheck::toneLevel(played, at, block, hertz) > steady / 2; };
    auto cue = [&](size_t at) {
        return std::max(soundcheck::toneLevel(played, at, block, 2500), soundcheck::toneLevel(played, at, block, 2950)) >
               300;
    };
    size_t lastVoice = 0;
    for (size_t at = from; at + block <= to; at += block)
        if (voice(at))
            lastVoice = at;
    if (lastVoice == 0)
        return "no voice";
    for (size_t at = lastVoice - 5 * block; at <= lastVoice; at += block)
        if (cue(at))
            return "cue over the voice";
    for (size_t at = lastVoice + block; at <= lastVoice + 20 * block && at + block <= played.size(); at += block)
        if (cue(at))
            return "after the voice";
    return "no cue";
}

std::string Peer(int index, const std::string& callsign, double nm) {
    return "peer " + std::to_string(index) + " " + callsign + " 1000 " + std::to_string(nm * kFeetPerNm) + " 3";
}

// A span of the listener's recording, from `from` seconds after one mark to
// `to` seconds after another, and what it must sound like.
struct Expect {
    const char* what;
    size_t fromMark;
    double from;
    size_t toMark;
    double to;
    const char* heard;
};

class RadioTurnsTest : public SimulatorSessionTest, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(RadioTurnsTest, StationsAreHeardAsThemselvesAndOnlyOverlapsBlock) {
    const int maxDelayMs = GetParam();
    JitterRelay relay;
    unsigned port = VoiceServer::basePort();
    if (maxDelayMs > 0) {
        ASSERT_TRUE(relay.Start(port, maxDelayMs));
        port = relay.port();
    }
    auto microphone = [](double hertz) {
        return [hertz](const std::string& folder) {
            soundcheck::writeWav(folder + "/capture.wav", soundcheck::tone(hertz, 1.0, 6000));
        };
    };
    // The listener has the blocking tone and the receiver cues beside it.
    Client& listener = StartWith("Listener",
                                 {"-s", "192.0.2.1", "-p", std::to_string(port), "-n", "Listener", "-w", "wrong", "-B"},
                                 [&microphone](const std::string& folder) {
                                     microphone(300)(folder);
                                     for (const char* name : {"mic_block-48kHz.wav", "mic_in.wav", "mic_out.wav"}) {
                                         std::ifstream asset(std::string(ZELM_ASSETS "/") + name, std::ios::binary);
                                         std::ofstream(folder + "/" + name, std::ios::binary) << asset.rdbuf();
                                     }
                                 });
    Client& bravo = StartStrayClient("Bravo", {}, microphone(kBravoHz));
    Client& charlie = StartStrayClient("Charlie", {}, microphone(kCharlieHz));
    ASSERT_NE(listener.window, None);
    ASSERT_NE(bravo.window, None);
    ASSERT_NE(charlie.window, None);

    SimStandIn listenerSim, bravoSim, charlieSim;
    ASSERT_TRUE(listenerSim.Start(listener.folder));
    ASSERT_TRUE(bravoSim.Start(bravo.folder));
    ASSERT_TRUE(charlieSim.Start(charlie.folder));
    // Both stations within 5 nm of the listener, who flies in the 3D world.
    listenerSim.Send(Login("ALPHA") + "\npeers 3\npeer 0 ALPHA 1000 0 3\n" + Peer(1, "BRAVO", 2) + "\n" +
                     Peer(2, "CHARLIE", 3) + "\nworld 1\ncontrol 1");
    bravoSim.Send(Login("BRAVO") + "\ncontrol 1");
    charlieSim.Send(Login("CHARLIE") + "\ncontrol 1");
    for (SimStandIn* sim : {&listenerSim, &bravoSim, &charlieSim})
        ASSERT_TRUE(sim->WaitStatus(kClientActive | kConnected, kCheckPeriodMs + kWaitMs)) << sim->lastReply;
    for (const char* nick : {"ALPHA-VHF", "BRAVO-VHF", "CHARLIE-VHF"})
        ASSERT_TRUE(observer.WaitForClientIn(1, nick, "124000", kWaitMs)) << nick;
    Sleep(0.5);

    // Marks: where the recording stood at each step.
    std::vector<size_t> marks;
    auto mark = [&] {
        marks.push_back(Played(listener));
        return marks.size() - 1;
    };
    auto talk = [&](SimStandIn& sim, bool on) {
        sim.Send(on ? "ptt vhf 1" : "ptt vhf 0");
        return mark();
    };
    auto move = [&](const char* callsign, int index, double nm) {
        listenerSim.Send(Peer(index, callsign, nm));
        return mark();
    };

    // Taking turns, 0.3 s apart: less than the half second after which the
    // listener would drop a talker whose stop never came.
    size_t turn[4], turnEnd[4];
    for (int i = 0; i < 4; ++i) {
        turn[i] = talk(i % 2 ? charlieSim : bravoSim, true);
        Sleep(1.0);
        turnEnd[i] = talk(i % 2 ? charlieSim : bravoSim, false);
        Sleep(0.3);
    }
    Sleep(0.7);
    const int turnStarts = LogCount(listener, "starts talking on VHF. Whisper(n), talkers count(0)", 4);
    const int busyStarts = LogCount(listener, "starts talking on VHF. Whisper(n), talkers count(1)", 1, 0);

    // A true overlap.
    const size_t bravoOn = talk(bravoSim, true);
    Sleep(0.4);
    const size_t charlieOn = talk(charlieSim, true);
    Sleep(1.0);
    talk(charlieSim, false);
    talk(bravoSim, false);
    Sleep(1.0);

    // BRAVO out of reach from the start, then moving out of reach while
    // transmitting: nothing of it, not even the receiver's end cue.
    move("BRAVO", 1, 80);
    Sleep(0.3);
    const size_t farOn = talk(bravoSim, true);
    Sleep(1.0);
    talk(bravoSim, false);
    Sleep(0.8);
    const size_t farDone = mark();
    move("BRAVO", 1, 2);
    Sleep(0.3);
    const size_t leavingOn = talk(bravoSim, true);
    Sleep(1.0);
    const size_t gone = move("BRAVO", 1, 80);
    Sleep(0.8);
    talk(bravoSim, false);
    Sleep(0.8);
    const size_t goneDone = mark();
    move("BRAVO", 1, 2);
    Sleep(0.3);

    // The player keys VHF over BRAVO, who started first.
    talk(bravoSim, true);
    Sleep(0.4);
    const size_t ownOn = talk(listenerSim, true);
    Sleep(1.0);
    talk(listenerSim, false);
    talk(bravoSim, false);
    Sleep(1.5);  // the header catches up

    const std::vector<int16_t> played = soundcheck::readWav(listener.folder + "/playback.wav");
    const double s = kRate;
    const Expect expected[] = {
        {"first turn", turn[0], 0.4, turn[0], 1.0, "BRAVO"},
        {"second turn", turn[1], 0.4, turn[1], 1.0, "CHARLIE"},
        {"third turn", turn[2], 0.4, turn[2], 1.0, "BRAVO"},
        {"fourth turn", turn[3], 0.4, turn[3], 1.0, "CHARLIE"},
        {"before the overlap", bravoOn, 0.3, charlieOn, 0.05, "BRAVO"},
        {"overlap", charlieOn, 0.4, charlieOn, 1.0, "blocking tone"},
        {"out of reach", farOn, 0.0, farDone, 0.0, "silence"},
        {"before leaving reach", leavingOn, 0.4, gone, 0.0, "BRAVO"},
        {"out of reach at its end", gone, 0.4, goneDone, 0.0, "silence"},
        {"own transmission over BRAVO", ownOn, 0.4, ownOn, 1.0, "blocking tone"},
    };
    for (const Expect& e : expected) {
        const size_t from = marks[e.fromMark] + size_t(e.from * s), to = marks[e.toMark] + size_t(e.to * s);
        EXPECT_EQ(Heard(played, from, to), e.heard) << e.what;
    }
    for (int i : {0, 2}) {
        // BRAVO's voice still on its way when the key is released plays out
        // before the receiver's end cue.
        EXPECT_EQ(EndCue(played, marks[turn[i]], marks[turnEnd[i]] + size_t(0.25 * s), kBravoHz), "after the voice")
            << "turn " << i;
    }
    EXPECT_EQ(turnStarts, 4) << "every turn starts with nobody else on the air";
    EXPECT_EQ(busyStarts, 0);
    // The stops came after the voice: no talker was left to be dropped.
    EXPECT_EQ(LogCount(listener, "no voice for 500 ms", 1, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Network, RadioTurnsTest, ::testing::Values(0, 60),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? "Jitter" + std::to_string(info.param) + "ms" : std::string("Direct");
                         });
