// The radio check station as a player meets it: the server comes with it
// from scripts/voice-server, and clients on its frequency hear their own
// transmissions played back once, half a second after they end; nothing
// said on another frequency comes back.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "server_fixture.h"
#include "sound_check.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kCheckFrequency = "300000";
constexpr double kLoud = 1000;  // RMS; the tones are sent at 8000 peak
constexpr std::size_t kBlock = 480;
// Quiet blocks that stay inside a tone: a packet late on a busy machine
// leaves such a gap, in the station's take or in what a client plays.
constexpr std::size_t kBridge = 5;

// One stretch of a client's voice as one of our handlers played it.
struct Heard {
    VoiceHandlerId handler = 0;
    VoiceClientId client = 0;
    Clock::time_point start;
    std::vector<int16_t> samples;
    bool ended = false;
};

// Every stretch of voice our handlers play, with the time it began.
class Ears {
public:
    static Ears& instance() {
        static Ears ears;
        return ears;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.clear();
    }
    void Block(VoiceHandlerId handler, VoiceClientId client, const short* samples, int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        Heard* last = Last(handler, client);
        if (!last || last->ended) {
            heard_.push_back({handler, client, Clock::now(), {}, false});
            last = &heard_.back();
        }
        last->samples.insert(last->samples.end(), samples, samples + count);
    }
    void Stopped(VoiceHandlerId handler, VoiceClientId client) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Heard* last = Last(handler, client)) last->ended = true;
    }
    std::vector<Heard> All() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

private:
    Heard* Last(VoiceHandlerId handler, VoiceClientId client) {
        for (auto it = heard_.rbegin(); it != heard_.rend(); ++it) {
            if (it->handler == handler && it->client == client) return &*it;
        }
        return nullptr;
    }
    std::mutex mutex_;
    std::vector<Heard> heard_;
};

class RadioCheckTest : public SoundServerTest {
protected:
    void SetUp() override {
        Ears::instance().Clear();
        SoundServerTest::SetUp();
    }
    VoiceEvents eventRecord() const override {
        VoiceEvents events = EventLog::record();
        static auto recordTalk = events.onTalkStatusChanged;
        events.onTalkStatusChanged = [](VoiceHandlerId handler, int status, int whisper, VoiceClientId client) {
            if (status == 0) Ears::instance().Stopped(handler, client);
            recordTalk(handler, status, whisper, client);
        };
        events.onPlaybackVoiceData = [](VoiceHandlerId handler, VoiceClientId client, short* samples, int count,
                                        int) { Ears::instance().Block(handler, client, samples, count); };
        return events;
    }

    // A client on `frequency` that hears what is said there and captures a
    // tone, its input still deactivated; on the test server's port
    // `portOffset`, or on `port` when given.
    Radio Tuned(const char* nick, unsigned portOffset, const char* frequency, double hertz, unsigned port = 0) {
        // Offsets are unsigned: one below the base port wraps round to it.
        const Radio radio = connectedRadio(nick, port ? port - VoiceServer::basePort() : portOffset);
        const VoiceChannelId channel = ChannelNamed(radio.handler, frequency);
        if (channel != 0) {
            EXPECT_EQ(voice_requestClientMove(radio.handler, radio.client, channel, "", ""), ok);
        } else {
            EXPECT_EQ(createChannel(radio.handler, frequency, 0, ""), ok);
        }
        EXPECT_TRUE(await(radio.handler, [&](const RecordedEvent& e) {
            return e.kind == "ClientMoveEvent" && e.a == radio.client && channelName(radio.handler, e.c) == frequency;
        })) << nick << " onto " << frequency;
        soundcheck::writeWav(radio.folder + "/capture.wav", soundcheck::tone(hertz, 1.0, 8000));
        EXPECT_EQ(voice_openCaptureDevice(radio.handler, "file", radio.folder.c_str()), ok);
        EXPECT_EQ(voice_activateCaptureDevice(radio.handler), ok);
        EXPECT_EQ(voice_openPlaybackDevice(radio.handler, "file", radio.folder.c_str()), ok);
        return radio;
    }
    static VoiceChannelId ChannelNamed(VoiceHandlerId handler, const std::string& name) {
        for (const RecordedEvent& e : EventLog::instance().of(handler)) {
            if ((e.kind == "NewChannelEvent" || e.kind == "NewChannelCreatedEvent") &&
                channelName(handler, e.a) == name) {
                return e.a;
            }
        }
        return 0;
    }
    // Transmits for `length`; the moment the input was deactivated.
    static Clock::time_point Transmit(const Radio& radio, milliseconds length) {
        SetInput(radio, true);
        std::this_thread::sleep_for(length);
        SetInput(radio, false);
        return Clock::now();
    }
    static void SetInput(const Radio& radio, bool active) {
        EXPECT_EQ(voice_setClientSelfVariableAsInt(radio.handler, VOICE_CLIENT_INPUT_DEACTIVATED, active ? 0 : 1),
                  ok);
        EXPECT_EQ(voice_flushClientSelfUpdates(radio.handler, nullptr), ok);
    }
    // What `radio` heard from the station on its server, in order.
    static std::vector<Heard> FromStation(const Radio& radio) {
        std::vector<Heard> station;
        for (const Heard& heard : Ears::instance().All()) {
            char* name = nullptr;
            if (heard.handler != radio.handler ||
                voice_getClientVariableAsString(radio.handler, heard.client, VOICE_CLIENT_NICKNAME, &name) != ok) {
                continue;
            }
            if (std::string(name).rfind("Radio-Check-", 0) == 0) station.push_back(heard);
            voice_freeMemory(name);
        }
        return station;
    }
    // Waits until `radio` has heard `count` whole transmissions of the
    // station (at most 15 s).
    static bool AwaitStation(const Radio& radio, std::size_t count) {
        for (int waited = 0; waited < 15000; waited += 50) {
            const std::vector<Heard> station = FromStation(radio);
            if (station.size() >= count && station[count - 1].ended) return true;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }
    // The tone of a played-back transmission: its loud part, its length in
    // seconds and its frequency.
    static void ExpectTone(const Heard& heard, double seconds, double hertz, const char* what) {
        const soundcheck::Run run = soundcheck::loudestRun(heard.samples, kLoud, kBridge);
        EXPECT_NEAR(run.blocks * 0.01, seconds, 0.15) << what << ": length of the tone";
        EXPECT_LE(heard.samples.size(), (run.blocks + 20) * kBlock) << what << ": little silence around it";
        EXPECT_NEAR(soundcheck::dominantFrequency(heard.samples, run.first * kBlock, run.blocks * kBlock), hertz, 15)
            << what;
    }

    // The station as a process of its own on `port`, logging to `log`.
    pid_t StartStation(unsigned port, const std::string& word, std::string& log) {
        const std::string folder = soundFolder();
        log = folder + "/station.log";
        return StartProcess(ZELM_RADIO_CHECK, {"--port", std::to_string(port), "--log", log}, folder,
                            {"ZELM_CODE_WORD=" + word});
    }
    static long long Ms(Clock::duration span) { return std::chrono::duration_cast<milliseconds>(span).count(); }
    // Waits until the file has `count` lines with `text` (at most 20 s).
    static bool AwaitLines(const std::string& path, const std::string& text, int count) {
        for (int waited = 0; waited < 20000; waited += 100) {
            std::ifstream file(path);
            int found = 0;
            for (std::string line; std::getline(file, line);) found += line.find(text) != std::string::npos;
            if (found >= count) return true;
            std::this_thread::sleep_for(milliseconds(100));
        }
        return false;
    }
};

TEST_F(RadioCheckTest, TransmissionOnTheCheckFrequencyIsPlayedBackOnceHalfASecondAfterItEnds) {
    const Radio alpha = Tuned("Alpha-UHF", 0, kCheckFrequency, 700);
    const Clock::time_point ended = Transmit(alpha, milliseconds(1500));
    ASSERT_TRUE(AwaitStation(alpha, 1)) << "no reply from the radio check";
    std::this_thread::sleep_for(milliseconds(2500));
    const std::vector<Heard> station = FromStation(alpha);
    ASSERT_EQ(station.size(), 1u) << "played back once";
    EXPECT_GE(Ms(station[0].start - ended), 500) << "not before half a second of silence";
    EXPECT_LE(Ms(station[0].start - ended), 1500);
    ExpectTone(station[0], 1.5, 700, "the reply");
}

TEST_F(RadioCheckTest, TransmissionOnAnotherFrequencyIsNotPlayedBack) {
    // A listener on the check frequency hears whatever the station says.
    const Radio bravo = Tuned("Bravo-VHF", 1, kCheckFrequency, 500);
    const Radio alpha = Tuned("Alpha-VHF", 1, "301000", 700);
    Transmit(alpha, milliseconds(1000));
    std::this_thread::sleep_for(milliseconds(3000));
    EXPECT_TRUE(FromStation(bravo).empty());
    EXPECT_TRUE(FromStation(alpha).empty());
    // Back on the check frequency the same transmission is answered, so the
    // silence above was the station's choice.
    ASSERT_EQ(voice_requestClientMove(alpha.handler, alpha.client, ChannelNamed(alpha.handler, kCheckFrequency), "",
                                      ""),
              ok);
    ASSERT_TRUE(await(alpha.handler, [&](const RecordedEvent& e) {
        return e.kind == "ClientMoveEvent" && e.a == alpha.client && channelName(alpha.handler, e.c) == kCheckFrequency;
    }));
    Transmit(alpha, milliseconds(1000));
    ASSERT_TRUE(AwaitStation(bravo, 1));
    ExpectTone(FromStation(bravo)[0], 1.0, 700, "the reply to Alpha");
}

TEST_F(RadioCheckTest, TwoTalkersInTurnEachHearTheirOwnTransmissionBack) {
    const Radio alpha = Tuned("Alpha-GRD", 2, kCheckFrequency, 600);
    const Radio bravo = Tuned("Bravo-GRD", 2, kCheckFrequency, 900);
    const Clock::time_point alphaEnded = Transmit(alpha, milliseconds(1000));
    std::this_thread::sleep_for(milliseconds(200));
    const Clock::time_point bravoEnded = Transmit(bravo, milliseconds(1200));
    for (const Radio& radio : {alpha, bravo}) {
        ASSERT_TRUE(AwaitStation(radio, 2));
        const std::vector<Heard> station = FromStation(radio);
        ExpectTone(station[0], 1.0, 600, "first reply: Alpha's");
        ExpectTone(station[1], 1.2, 900, "second reply: Bravo's");
        EXPECT_GE(Ms(station[0].start - alphaEnded), 500);
        EXPECT_GE(Ms(station[1].start - bravoEnded), 500);
    }
}

TEST_F(RadioCheckTest, StationComesBackWhenItsServerRestartsAndEndsOnSigterm) {
    const unsigned port = freePort(3);
    ScriptedVoiceServer server;
    ASSERT_TRUE(server.Start(port));
    std::string log;
    const pid_t station = StartStation(port, VoiceServer::kWord, log);
    ASSERT_GT(station, 0);
    EXPECT_TRUE(AwaitLines(log, "UHF: on frequency 300000", 1));
    ASSERT_TRUE(server.Kill());
    ASSERT_TRUE(server.Start(port));
    EXPECT_TRUE(AwaitLines(log, "UHF: on frequency 300000", 2)) << "back on the restarted server";

    const Radio alpha = Tuned("Alpha-UHF", 0, kCheckFrequency, 800, port);
    Transmit(alpha, milliseconds(800));
    EXPECT_TRUE(AwaitStation(alpha, 1));
    EXPECT_TRUE(AwaitLines(log, "UHF: played back Alpha-UHF (", 1)) << "one line per reply";

    ASSERT_EQ(kill(station, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(station, 10000), 0);
    EXPECT_TRUE(AwaitLines(log, "stopped (Terminated)", 1));
}

// A refusal that waiting cannot mend is not tried again: with a wrong code
// word each port asks once, and the log says so once.
TEST_F(RadioCheckTest, StationGivesUpOnAWrongCodeWord) {
    const unsigned port = freePort(3);
    ScriptedVoiceServer server;
    ASSERT_TRUE(server.Start(port));
    std::string log;
    const pid_t station = StartStation(port, "wrong", log);
    ASSERT_GT(station, 0);
    EXPECT_TRUE(AwaitLines(log, "not trying again until the station is restarted", 3));
    // Retrying every 2 s would ask three more times by now.
    std::this_thread::sleep_for(milliseconds(4500));
    EXPECT_EQ(server.LogCount("Invalid server password"), 3);
    ASSERT_EQ(kill(station, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(station, 10000), 0);
}

// A server that hangs up at once is tried again after 1 s, then 2, 4, 8 and
// so on up to 30 s, as the client does: a handful of tries in 16 s, where a
// fixed 2 s would make eight or nine.
TEST_F(RadioCheckTest, StationBacksOffFromAServerThatHangsUp) {
    const unsigned port = freePort(3);
    ASSERT_NE(port, 0u);
    std::vector<int> listeners;
    for (unsigned p = port; p < port + 3; ++p) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(p));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(fd, 16), 0);
        listeners.push_back(fd);
    }
    std::string log;
    const pid_t station = StartStation(port, VoiceServer::kWord, log);
    ASSERT_GT(station, 0);
    std::vector<int> tries(3, 0);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(16);
    while (Clock::now() < end) {
        for (size_t i = 0; i < listeners.size(); ++i) {
            for (int fd; (fd = accept(listeners[i], nullptr, nullptr)) >= 0;) {
                close(fd);
                ++tries[i];
            }
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_EQ(kill(station, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(station, 10000), 0);
    for (int fd : listeners) close(fd);
    for (size_t i = 0; i < tries.size(); ++i) {
        // At 0, 1, 3, 7 and 15 s, each delay spread by a tenth either way;
        // fewer only on a machine so busy that the station starts late.
        std::printf("station: %d tries on port %zu in 16 s\n", tries[i], i);
        EXPECT_GE(tries[i], 2) << "port " << i;
        EXPECT_LE(tries[i], 6) << "port " << i;
    }
    EXPECT_TRUE(AwaitLines(log, "trying again after 1 s, doubling up to 30 s", 3));
}

}  // namespace
