// Two clients driven through their windows, as players would, against a real
// voice server, watched by a listener on the server.
#include "client_session.h"
#include "sound_check.h"
#include "voice_server.h"

#include "child_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

class RadioSessionTest : public ClientSessionTest {
protected:
    // Tab goes from Connect to the UHF frequency box; Enter there moves to
    // its "Change FRQ" button, which space presses.
    void TuneUhf(const Client& client, const std::string& frequency) {
        TypeUhf(client, frequency);
        x11.Tap("space");
    }
    // Types the frequency and leaves the focus on UHF's "Change FRQ".
    void TypeUhf(const Client& client, const std::string& frequency) {
        x11.Focus(client.window);
        x11.Tap("Tab");
        x11.Type(frequency);
        x11.Tap("Return");
    }
};

}  // namespace

TEST_F(RadioSessionTest, ConnectTuneAndDisconnectFromTheWindow) {
    Client& alpha = Start("Alpha", VoiceServer::basePort());
    ASSERT_NE(alpha.window, None);

    PressConnect(alpha);
    // Three connections, and GUARD listening on 243.000 MHz.
    EXPECT_TRUE(observer.WaitForClientIn(2, "Alpha-GRD", "243000", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientIn(0, "Alpha-UHF", "Root", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientIn(1, "Alpha-VHF", "Root", kWaitMs));

    // A new frequency: the channel is made and UHF is moved into it.
    TuneUhf(alpha, "251000");
    EXPECT_TRUE(observer.WaitForClientIn(0, "Alpha-UHF", "251000", kWaitMs));

    // A frequency somebody is on: the second client joins that channel.
    Client& bravo = Start("Bravo", VoiceServer::basePort());
    ASSERT_NE(bravo.window, None);
    PressConnect(bravo);
    ASSERT_TRUE(observer.WaitForClientIn(2, "Bravo-GRD", "243000", kWaitMs));
    TuneUhf(bravo, "251000");
    EXPECT_TRUE(observer.WaitForClientIn(0, "Bravo-UHF", "251000", kWaitMs));

    // Closing while connected is refused with a message; the window stays.
    // The log has the request and the refusal.
    x11.RequestClose(alpha.window);
    EXPECT_EQ(LogCount(alpha, "OnClose: close request from the desktop"), 1);
    EXPECT_EQ(LogCount(alpha, "OnClose: refused while connected"), 1);
    EXPECT_TRUE(DismissBox(alpha, "Message", kWaitMs));
    EXPECT_NE(x11.WaitForWindow(alpha.pid, "Zelm Client", 0), None);

    // Disconnect, then closing ends the program.
    PressConnect(alpha);
    EXPECT_TRUE(observer.WaitForClientGone(0, "Alpha-UHF", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientGone(2, "Alpha-GRD", kWaitMs));
    EXPECT_TRUE(observer.WaitForClientIn(0, "Bravo-UHF", "251000", 0));  // the channel lives on with Bravo
    EXPECT_EQ(Close(alpha), 0);

    PressConnect(bravo);
    EXPECT_TRUE(observer.WaitForClientGone(0, "Bravo-UHF", kWaitMs));
    EXPECT_EQ(Close(bravo), 0);
}

TEST_F(RadioSessionTest, UnreachableServerIsReportedAndConnectComesBack) {
    Client& lost = Start("Lost", freePort(3));
    ASSERT_NE(lost.window, None);
    PressConnect(lost);
    // The library gives up within 5 seconds; the window after its 20-second wait.
    EXPECT_TRUE(DismissBox(lost, "Error message", 30000));
    // Not connected: the window closes at once.
    EXPECT_EQ(Close(lost), 0);
}

TEST_F(RadioSessionTest, PushToTalkKeysTransmitToTheListener) {
    // Alpha takes F1 to F3 from the whole desktop.
    Client& alpha = Start("Alpha", VoiceServer::basePort(), {"-k"});
    Client& bravo = Start("Bravo", VoiceServer::basePort());
    ASSERT_NE(alpha.window, None);
    ASSERT_NE(bravo.window, None);
    ConnectAndWait(alpha);
    ConnectAndWait(bravo);
    TuneUhf(alpha, "251000");
    TuneUhf(bravo, "251000");
    ASSERT_TRUE(observer.WaitForClientIn(0, "Bravo-UHF", "251000", kWaitMs));
    ASSERT_TRUE(observer.WaitForClientIn(0, "Alpha-UHF", "251000", kWaitMs));

    // F1 held for a while: one press, heard by Bravo on UHF, then the release.
    // The keys go to Bravo's window, but Alpha's hook takes them first.
    x11.Focus(bravo.window);
    x11.Key("F1", true);
    EXPECT_EQ(LogCount(bravo, "Client \"Alpha-UHF\" starts talking on UHF"), 1);
    usleep(1500 * 1000);
    x11.Key("F1", false);
    EXPECT_EQ(LogCount(bravo, "Client \"Alpha-UHF\" stops talking on UHF"), 1);
    // Connecting presses no key.
    EXPECT_EQ(LogCount(alpha, "PushTalk: PRESS on radio(0)"), 1);
    EXPECT_EQ(LogCount(alpha, "PushTalk: RELEASE on radio(0)"), 1);
    EXPECT_EQ(LogCount(bravo, "PushTalk: PRESS on radio(0)", 1, 0), 0);  // Bravo never saw F1

    // F2 and F3 together transmit on VHF and GUARD at once.
    x11.Key("F2", true);
    x11.Key("F3", true);
    EXPECT_EQ(LogCount(bravo, "Client \"Alpha-VHF\" starts talking on VHF"), 1);
    EXPECT_EQ(LogCount(bravo, "Client \"Alpha-GRD\" starts talking on GRD"), 1);
    x11.Key("F3", false);
    x11.Key("F2", false);
    EXPECT_EQ(LogCount(bravo, "Client \"Alpha-GRD\" stops talking on GRD"), 1);

    for (Client* client : {&alpha, &bravo}) {
        PressConnect(*client);
        EXPECT_TRUE(observer.WaitForClientGone(0, client->nickname + "-UHF", kWaitMs));
        EXPECT_EQ(Close(*client), 0);
    }
}

// A key that stays down is released at the transmit limit: the listener
// hears the transmission stop while the key is still held (its repeats key
// nothing), and a new press is heard again.
TEST_F(RadioSessionTest, AHeldKeyStopsTransmittingAtTheLimit) {
    Client& alpha = Start("Alpha", VoiceServer::basePort(), {}, [](const std::string& folder) {
        std::ofstream(folder + "/Zelm Client.ini") << "transmit-limit=2\n";
    });
    ASSERT_NE(alpha.window, None);
    ConnectAndWait(alpha);
    ASSERT_TRUE(observer.WaitForClientIn(0, "Alpha-UHF", "Root", kWaitMs));
    x11.Focus(alpha.window);
    x11.Key("F1", true);
    ASSERT_TRUE(observer.WaitForTalking(0, "Alpha-UHF", true, kWaitMs));
    EXPECT_TRUE(observer.WaitForTalking(0, "Alpha-UHF", false, kWaitMs)) << "stopped with the key down";
    EXPECT_EQ(LogCount(alpha, "PushTalk: UHF transmitted for 2 s, the limit: released until pushed again"), 1);
    usleep(1500 * 1000);
    EXPECT_EQ(observer.TalkSpans(0, "Alpha-UHF").size(), 1u) << "the held key did not key again";
    x11.Key("F1", false);
    x11.Key("F1", true);
    EXPECT_TRUE(observer.WaitForTalking(0, "Alpha-UHF", true, kWaitMs)) << "pressed again";
    x11.Key("F1", false);
    EXPECT_TRUE(observer.WaitForTalking(0, "Alpha-UHF", false, kWaitMs));
    const auto spans = observer.TalkSpans(0, "Alpha-UHF");
    ASSERT_EQ(spans.size(), 2u);
    // Not cut before the limit (the listener hears it start a little late).
    EXPECT_GE(spans[0].stop - spans[0].start, std::chrono::milliseconds(1500));
    EXPECT_EQ(LogCount(alpha, "PushTalk: PRESS on radio(0)", 2), 2);
    PressConnect(alpha);
    EXPECT_TRUE(observer.WaitForClientGone(0, "Alpha-UHF", kWaitMs));
    EXPECT_EQ(Close(alpha), 0);
}

// The ear chosen at the end of UHF's row is applied at once, written into
// the settings file (made beside the program, as there was none) and read
// again at the next start.
TEST_F(RadioSessionTest, AnEarChosenInTheWindowIsKeptForTheNextStart) {
    Client& alpha = Start("Alpha", VoiceServer::basePort());
    ASSERT_NE(alpha.window, None);
    // UHF's choice shows "Both"; the one above it is "Left". Places are
    // given for a window 530 wide and scaled with it.
    const double scale = x11.Width(alpha.window) / 530.0;
    x11.Focus(alpha.window);
    x11.Click(alpha.window, static_cast<int>(475 * scale), static_cast<int>(183 * scale));
    x11.Tap("Up");
    x11.Tap("Return");
    // The pointer leaves the choice, whose tooltip would show over the
    // windows of the tests that follow.
    x11.Focus(alpha.window);
    EXPECT_EQ(LogCount(alpha, "SetRadioEar: UHF heard in the left ear"), 1);
    const std::string settings = alpha.folder + "/Zelm Client.ini";
    EXPECT_NE(ReadFile(settings).find("uhf-ear=left"), std::string::npos);
    EXPECT_EQ(Close(alpha), 0);

    Client& again = Start("Alpha", VoiceServer::basePort(), {}, [&](const std::string& folder) {
        std::ofstream(folder + "/Zelm Client.ini") << ReadFile(settings);
    });
    ASSERT_NE(again.window, None);
    EXPECT_EQ(LogCount(again, "SetRadioEar: UHF heard in the left ear"), 1);
    EXPECT_EQ(Close(again), 0);
}

// With "tone=wave" the player hears the captured voice, scaled by the
// intercom volume, in the file sound mode's sidetone.wav; the open-circuit
// cue loops in playback.wav while F1 is held and stops at the release.
TEST_F(RadioSessionTest, WaveSidetoneAndOpenCircuitCueWhileTransmitting) {
    struct Case {
        const char* nickname;
        std::vector<std::string> extra;
        double gainDb;  // against the first case
    };
    const Case cases[] = {{"Echo", {"-t", "wave"}, 0.0}, {"Foxtrot", {"-t", "wave", "-S", "6"}, 6.0}};
    double firstLevel = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nickname);
        // The capture file is read as the device opens, when the client starts.
        Client& client = Start(c.nickname, VoiceServer::basePort(), c.extra, [](const std::string& folder) {
            soundcheck::writeWav(folder + "/capture.wav", soundcheck::tone(1000, 1.0, 4000));
            std::ifstream cue(ZELM_ASSETS "/opencircuit.wav", std::ios::binary);
            std::ofstream(folder + "/opencircuit.wav", std::ios::binary) << cue.rdbuf();
        });
        ASSERT_NE(client.window, None);
        ConnectAndWait(client);

        // Held until three seconds of sidetone have played: longer than the
        // two-second cue, which must therefore loop.
        const std::string sidetone = client.folder + "/sidetone.wav";
        const std::string playback = client.folder + "/playback.wav";
        x11.Focus(client.window);
        x11.Key("F1", true);
        for (int waited = 0; waited < kWaitMs && soundcheck::readWav(sidetone).size() < 3 * 48000; waited += 100)
            usleep(100 * 1000);
        x11.Key("F1", false);
        ASSERT_EQ(LogCount(client, "PushTalk: RELEASE on radio(0)"), 1);
        // A second more of output, so that the cue's end shows.
        const size_t released = soundcheck::readWav(playback).size();
        for (int waited = 0; waited < kWaitMs && soundcheck::readWav(playback).size() < released + 48000;
             waited += 100)
            usleep(100 * 1000);
        PressConnect(client);
        ASSERT_TRUE(observer.WaitForClientGone(0, client.nickname + "-UHF", kWaitMs));
        ASSERT_EQ(Close(client), 0);

        const std::vector<int16_t> heard = soundcheck::readWav(sidetone);
        ASSERT_GE(heard.size(), 3u * 48000);
        const size_t middle = heard.size() / 2;
        EXPECT_NEAR(soundcheck::dominantFrequency(heard, middle, 4800), 1000, 20);
        const double level = soundcheck::rms(heard, middle, 4800);
        if (firstLevel == 0)
            firstLevel = level;
        EXPECT_NEAR(20 * std::log10(level / firstLevel), c.gainDb, 1.0);

        const std::vector<int16_t> output = soundcheck::readWav(playback);
        const soundcheck::Run cueRun = soundcheck::loudestRun(output, 300);
        EXPECT_GE(cueRun.blocks, 250u);  // 2.5 s and more: the 2 s cue looped
        EXPECT_GE(output.size() / 480, cueRun.first + cueRun.blocks + 50);  // then silence
    }
}

// A newcomer's first flight: on a server started with the radio check, the
// client tunes UHF to 300000, holds F1 and hears the transmission back once.
TEST_F(RadioSessionTest, RadioCheckPlaysTheTransmissionBackOnce) {
    ScriptedVoiceServer server("--radio-check " ZELM_RADIO_CHECK);
    const unsigned port = freePort(3);
    ASSERT_TRUE(server.Start(port));
    Client& client = Start("Yankee", port, {}, [](const std::string& folder) {
        soundcheck::writeWav(folder + "/capture.wav", soundcheck::tone(700, 1.0, 8000));
    });
    ASSERT_NE(client.window, None);
    PressConnect(client);
    ASSERT_EQ(LogCount(client, "GUARD established; now fully connected"), 1);
    TuneUhf(client, "300000");
    ASSERT_EQ(LogCount(client, "JoinChannel: moving radio[0]into channel["), 1) << "the station keeps the channel";

    const std::string playback = client.folder + "/playback.wav";
    x11.Focus(client.window);
    x11.Key("F1", true);
    usleep(1500 * 1000);
    x11.Key("F1", false);
    ASSERT_EQ(LogCount(client, "PushTalk: RELEASE on radio(0)"), 1);
    const size_t released = soundcheck::readWav(playback).size();
    for (int waited = 0; waited < kWaitMs && soundcheck::readWav(playback).size() < released + 4 * 48000;
         waited += 100)
        usleep(100 * 1000);
    PressConnect(client);
    ASSERT_EQ(LogCount(client, "Disconnect: GUARD disconnected"), 1);
    ASSERT_EQ(Close(client), 0);

    const std::vector<int16_t> output = soundcheck::readWav(playback);
    const std::vector<soundcheck::Run> replies = soundcheck::loudRuns(output, 1000, 3, 50);
    ASSERT_EQ(replies.size(), 1u) << "played back once";
    EXPECT_GE(replies[0].first * 480, released) << "after the release";
    EXPECT_NEAR(replies[0].blocks * 0.01, 1.5, 0.25);
    EXPECT_NEAR(soundcheck::dominantFrequency(output, replies[0].first * 480, replies[0].blocks * 480), 700, 20);
}

// Each refusal ends the connect at once (not after the 20-second wait), in
// one box and one log line that say why. "Full" comes to a server of its own
// that takes one user per radio, already taken.
TEST_F(RadioSessionTest, RefusedLoginsAreToldAtOnce) {
    ScriptedVoiceServer small("--users 1");
    const unsigned smallPort = freePort(3);
    ASSERT_TRUE(small.Start(smallPort));
    Client& holder = Start("Holder", smallPort);
    ASSERT_NE(holder.window, None);
    PressConnect(holder);
    ASSERT_EQ(LogCount(holder, "GUARD established; now fully connected"), 1);
    const struct {
        const char* nickname;
        const char* word;
        unsigned port;
        const char* reason;
    } cases[] = {
        {"Sierra", "wrong", VoiceServer::basePort(), "Refused: wrong code word"},
        {"Two Words", VoiceServer::kWord, VoiceServer::basePort(), "Refused: invalid name"},
        // A full Mumble server closes the connection before the handshake ends.
        {"Full", VoiceServer::kWord, smallPort, "Refused: secure connection failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Client& client = StartWith(c.nickname, {"-s", "127.0.0.1", "-p", std::to_string(c.port), "-n", c.nickname,
                                                "-w", c.word});
        ASSERT_NE(client.window, None);
        PressConnect(client);
        EXPECT_TRUE(DismissBox(client, "Error message", 5000));
        EXPECT_EQ(LogCount(client, std::string("ConnectToHost: UHF: ") + c.reason, 1, 2000), 1);
        EXPECT_EQ(LogCount(client, "20 sec timeout", 1, 0), 0);
        // Not connected: the window closes at once.
        EXPECT_EQ(Close(client), 0);
    }
    PressConnect(holder);
    EXPECT_EQ(LogCount(holder, "Disconnect: GUARD disconnected"), 1);
    EXPECT_EQ(Close(holder), 0);
}

// The first server met at an address is trusted with its certificate; a
// server that shows another one later is refused before the login, and the
// player is told how to accept it.
TEST_F(RadioSessionTest, AServerWithAnotherCertificateIsRefused) {
    const unsigned port = freePort(3);
    Client& client = Start("Tofu", port);
    ASSERT_NE(client.window, None);
    {
        ScriptedVoiceServer first;
        ASSERT_TRUE(first.Start(port));
        PressConnect(client);
        ASSERT_EQ(LogCount(client, "GUARD established; now fully connected"), 1);
        EXPECT_EQ(LogCount(client, "ConnectToServer: first connection to ", 3, kWaitMs), 3);  // three remembered
        PressConnect(client);
        ASSERT_EQ(LogCount(client, "Disconnect: GUARD disconnected"), 1);
    }
    // Another server on the same ports: a new certificate.
    ScriptedVoiceServer impostor;
    ASSERT_TRUE(impostor.Start(port));
    PressConnect(client);
    EXPECT_TRUE(DismissBox(client, "Error message", 5000));
    EXPECT_EQ(LogCount(client, "ConnectToHost: UHF: Refused: the server's identity changed"), 1);
    EXPECT_EQ(LogCount(client, "does not show the certificate it showed before", 1, 0), 1);
    // The impostor never saw a login.
    EXPECT_EQ(impostor.LogCount("Authenticated"), 0);
    EXPECT_EQ(Close(client), 0);
}

// A line a voice thread wrote is in the log file even when the process is
// killed right after, while its window is busy: here waiting in a connect to
// a server that takes the connection and never answers, as the
// connection's thread logs its progress.
TEST_F(RadioSessionTest, VoiceThreadLinesSurviveAKill) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    Client& client = Start("Silent", ntohs(address.sin_port));
    ASSERT_NE(client.window, None);
    PressConnect(client);
    usleep(1500 * 1000);  // the connect waits for the handshake for seconds yet
    ASSERT_EQ(kill(client.pid, SIGKILL), 0);
    WaitForExit(client.pid, 5000);
    client.pid = -1;
    EXPECT_EQ(LogCount(client, "SetConnectionStatus: UHF initiating connection to server side", 1, 0), 1);
    close(listener);
}

// A player who keeps pressing Connect against a server that refuses the
// login stays within nine connections in two minutes (a stock server would
// ignore the address after ten): once a whole connect (three) no longer
// fits, the next one waits.
TEST_F(RadioSessionTest, RepeatedConnectsToARefusingServerStayWithinTheConnectionLimit) {
    Client& client = StartWith("Stubborn", {"-s", "127.0.0.1", "-p", std::to_string(VoiceServer::basePort()), "-n",
                                            "Stubborn", "-w", "wrong"});
    ASSERT_NE(client.window, None);
    for (int press = 1; press <= 7; ++press) {
        PressConnect(client);
        ASSERT_TRUE(DismissBox(client, "Error message", 5000)) << "press " << press;
    }
    PressConnect(client);
    EXPECT_EQ(LogCount(client, "ConnectToHost: waiting ", 1, 3000), 1);
    EXPECT_FALSE(DismissBox(client, "Error message", 500));
    const int made = LogCount(client, "successful return from voice_startConnection", 10, 0);
    std::printf("measured: %d connections to a refusing server, then a wait\n", made);
    EXPECT_EQ(made, 7);
    EXPECT_EQ(Close(client), 0);
}

// Two stations tune the same new frequency at the same moment: the server
// makes one channel and refuses the other; both end up in the one channel.
TEST_F(RadioSessionTest, SameNewFrequencyTunedTogetherGivesOneChannelWithBoth) {
    Client& alpha = Start("Alpha", VoiceServer::basePort());
    Client& bravo = Start("Bravo", VoiceServer::basePort());
    ASSERT_NE(alpha.window, None);
    ASSERT_NE(bravo.window, None);
    ConnectAndWait(alpha);
    ConnectAndWait(bravo);
    for (const char* frequency : {"262001", "262002", "262003"}) {
        SCOPED_TRACE(frequency);
        TypeUhf(alpha, frequency);
        TypeUhf(bravo, frequency);
        // Both "Change FRQ" buttons pressed back to back.
        x11.Focus(alpha.window);
        x11.Tap("space");
        x11.Focus(bravo.window);
        x11.Tap("space");
        EXPECT_TRUE(observer.WaitForClientIn(0, "Alpha-UHF", frequency, kWaitMs));
        EXPECT_TRUE(observer.WaitForClientIn(0, "Bravo-UHF", frequency, kWaitMs));
    }
    for (Client* client : {&alpha, &bravo}) {
        PressConnect(*client);
        EXPECT_TRUE(observer.WaitForClientGone(0, client->nickname + "-UHF", kWaitMs));
        EXPECT_EQ(Close(*client), 0);
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests))
        ::testing::AddGlobalTestEnvironment(new VoiceServer);
    return RUN_ALL_TESTS();
}
