// The push-to-talk keys taken from the whole desktop ("-k") while another
// program, the test's own key recorder, has the focus: that program keeps
// every other key, and each transmission, as the listener on the server
// hears it, lasts exactly as long as its key is held.
#include "client_session.h"
#include "key_recorder.h"
#include "voice_server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using Clock = ServerObserver::Clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

class DesktopKeysTest : public ClientSessionTest {
protected:
    // A client taking the keys from the desktop, connected; its UHF and VHF
    // stay in the listener's channel, so the listener hears them talk.
    Client& StartConnected(const std::string& nickname) {
        Client& client = Start(nickname, VoiceServer::basePort(), {"-k"});
        EXPECT_NE(client.window, None);
        ConnectAndWait(client);
        EXPECT_TRUE(observer.WaitForClientIn(0, nickname + "-UHF", "Root", kWaitMs));
        EXPECT_TRUE(observer.WaitForClientIn(1, nickname + "-VHF", "Root", kWaitMs));
        return client;
    }

    void Disconnect(Client& client) {
        PressConnect(client);
        EXPECT_TRUE(observer.WaitForClientGone(0, client.nickname + "-UHF", kWaitMs));
        EXPECT_EQ(Close(client), 0);
    }

    KeyRecorder recorder;
};

}  // namespace

TEST_F(DesktopKeysTest, TheFocusedProgramGetsEveryKeyButTheFunctionKeys) {
    Client& kilo = StartConnected("Kilo");
    x11.Focus(recorder.window());
    recorder.Received();
    const size_t spansBefore = observer.TalkSpans(0, "Kilo-UHF").size();

    // F1 held alone: the listener hears UHF from the press to the release,
    // in one piece, and the focused program sees nothing at all.
    const Clock::time_point pressed = Clock::now();
    x11.Key("F1", true);
    ASSERT_TRUE(observer.WaitForTalking(0, "Kilo-UHF", true, kWaitMs));
    usleep(1500 * 1000);  // long enough for the key to repeat
    const Clock::time_point released = Clock::now();
    x11.Key("F1", false);
    ASSERT_TRUE(observer.WaitForTalking(0, "Kilo-UHF", false, kWaitMs));
    EXPECT_EQ(recorder.Received(), "");
    const std::vector<ServerObserver::TalkSpan> spans = observer.TalkSpans(0, "Kilo-UHF");
    ASSERT_EQ(spans.size(), spansBefore + 1);
    EXPECT_LT(Seconds(spans.back().start - pressed), 0.5);
    EXPECT_GT(Seconds(spans.back().stop - released), 0.0);
    EXPECT_LT(Seconds(spans.back().stop - released), 0.8);

    // "roger" typed while F1 is held arrives whole; F1's press never does.
    x11.Key("F1", true);
    EXPECT_TRUE(observer.WaitForTalking(0, "Kilo-UHF", true, kWaitMs));
    x11.Type("roger");
    EXPECT_TRUE(observer.WaitForTalking(0, "Kilo-UHF", true, 0));
    x11.Key("F1", false);
    EXPECT_TRUE(observer.WaitForTalking(0, "Kilo-UHF", false, kWaitMs));
    const std::string typed = recorder.Received();
    EXPECT_EQ(typed.find("+F"), std::string::npos) << typed;
    EXPECT_NE(typed.find("+r -r +o -o +g -g +e -e +r -r"), std::string::npos) << typed;

    // F1 and F2 together: each key holds its own radio.
    x11.Key("F1", true);
    x11.Key("F2", true);
    EXPECT_TRUE(observer.WaitForTalking(0, "Kilo-UHF", true, kWaitMs));
    EXPECT_TRUE(observer.WaitForTalking(1, "Kilo-VHF", true, kWaitMs));
    x11.Type("ab");
    x11.Key("F2", false);
    EXPECT_TRUE(observer.WaitForTalking(1, "Kilo-VHF", false, kWaitMs));
    EXPECT_TRUE(observer.WaitForTalking(0, "Kilo-UHF", true, 0));
    x11.Type("c");
    x11.Key("F1", false);
    EXPECT_TRUE(observer.WaitForTalking(0, "Kilo-UHF", false, kWaitMs));
    const std::string together = recorder.Received();
    EXPECT_EQ(together.find("+F"), std::string::npos) << together;
    EXPECT_NE(together.find("+a -a +b -b"), std::string::npos) << together;
    EXPECT_NE(together.find("+c -c"), std::string::npos) << together;

    // One press and one release each; connecting presses no key.
    EXPECT_EQ(LogCount(kilo, "PushTalk: PRESS on radio(0)", 3), 3);
    EXPECT_EQ(LogCount(kilo, "PushTalk: RELEASE on radio(0)", 3), 3);
    EXPECT_EQ(LogCount(kilo, "PushTalk: PRESS on radio(1)"), 1);
    EXPECT_EQ(LogCount(kilo, "PushTalk: RELEASE on radio(1)"), 1);
    Disconnect(kilo);
}

// Whatever happens to the focus or the keyboard, releasing F1 ends the
// transmission, once.
TEST_F(DesktopKeysTest, ReleaseEndsTheTransmissionWhereverTheFocusIs) {
    Client& lima = StartConnected("Lima");
    KeyRecorder other;
    auto closing = std::make_unique<KeyRecorder>();
    struct Case {
        const char* what;
        Window pressedIn;
        std::function<void()> beforePress, duringHold;
    };
    const auto nothing = [] {};
    const Case cases[] = {
        {"focus moved to another program", recorder.window(), nothing, [&] { x11.Focus(other.window()); }},
        {"focus moved to the client", recorder.window(), nothing, [&] { x11.Focus(lima.window); }},
        {"the focused program went away", closing->window(), nothing, [&] { closing.reset(); }},
        {"held in the client", lima.window, nothing, nothing},
        // A key typed during the hold gives the keyboard back: another
        // program may grab it then.
        {"another program grabbed the keyboard", recorder.window(), nothing,
         [&] {
             x11.Tap("x");
             EXPECT_TRUE(other.GrabKeyboard());
         }},
        {"another program held the keyboard all along", recorder.window(),
         [&] { EXPECT_TRUE(other.GrabKeyboard()); }, nothing},
    };
    int transmissions = 0;  // connecting presses no key
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x11.Focus(c.pressedIn);
        c.beforePress();
        x11.Key("F1", true);
        ++transmissions;
        EXPECT_TRUE(observer.WaitForTalking(0, "Lima-UHF", true, kWaitMs));
        c.duringHold();
        x11.Key("F1", false);
        EXPECT_TRUE(observer.WaitForTalking(0, "Lima-UHF", false, kWaitMs));
        EXPECT_EQ(LogCount(lima, "PushTalk: RELEASE on radio(0)", transmissions), transmissions);
        other.UngrabKeyboard();
    }
    EXPECT_EQ(LogCount(lima, "PushTalk: PRESS on radio(0)", transmissions), transmissions);
    EXPECT_EQ(LogCount(lima, "PushTalk: RELEASE on radio(0)", transmissions), transmissions);
    Disconnect(lima);
}
