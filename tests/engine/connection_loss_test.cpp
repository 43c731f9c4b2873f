// Connections that end by themselves, refusals, reconnection and the
// server's connection limit, on the scripted library with a clock the test
// moves.
#include "engine/connection_budget.h"
#include "engine/connection_end.h"
#include "engine/connection_status.h"
#include "engine/retry_delay.h"
#include "engine_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace {

class ConnectionLossTest : public EngineTest {
protected:
    void LoseConnection(int radio, unsigned error = VOICE_ERR_CONNECTION_LOST) {
        fake.EmitStatus(engine->handler[radio], 0, error);
    }
    size_t Starts() { return fake.Count("voice_startConnection"); }
};

}  // namespace

TEST(RetryDelay, DoublesFromOneSecondToThirtyWithATenthOfSpread) {
    const struct {
        int attempt;
        double spread;
        int64_t ms;
    } cases[] = {{0, 0, 1000}, {1, 0, 2000}, {2, 0, 4000}, {4, 0, 16000}, {5, 0, 30000}, {40, 0, 30000},
                 {0, 1, 1100}, {0, -1, 900}, {3, 0.5, 8400}, {5, 1, 30000}, {5, -1, 27000}};
    for (const auto& c : cases)
        EXPECT_EQ(RetryDelayMs(c.attempt, c.spread), c.ms) << c.attempt << " " << c.spread;
}

TEST(ConnectionBudget, NeverMoreThanTheLimitInTwoMinutesPerHost) {
    ConnectionBudget budget;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(budget.WaitBefore("a", 1, 9, i * 1000), 0);
        budget.Spend("a", i * 1000);
    }
    // The tenth waits until the first leaves the window; another host is free.
    EXPECT_EQ(budget.WaitBefore("a", 1, 9, 10000), 120000 - 10000);
    EXPECT_EQ(budget.WaitBefore("b", 3, 9, 10000), 0);
    // Three more need the three oldest gone.
    EXPECT_EQ(budget.WaitBefore("a", 3, 9, 10000), 122000 - 10000);
    EXPECT_EQ(budget.WaitBefore("a", 1, 9, 120000), 0);
    // A connection that never reached the server is not counted; no limit at 0.
    budget.Refund("a");
    EXPECT_EQ(budget.WaitBefore("a", 1, 9, 10000), 0);
    EXPECT_EQ(budget.WaitBefore("a", 3, 0, 10000), 0);
}

TEST(ConnectionStatusText, SaysWhatIsUpWhatIsLostAndWhatComesNext) {
    using S = LinkState;
    const struct {
        LinkSnapshot links[3];
        int64_t retryIn, budgetWait;
        const char* text;
        bool soundWorks = true;
    } cases[] = {
        {{{S::Idle}, {S::Idle}, {S::Idle}}, -1, -1, "No connection"},
        {{{S::Established}, {S::Established}, {S::Established}}, -1, -1, "Connected"},
        {{{S::Established}, {S::Connecting}, {S::Idle}}, -1, -1, "Connected, VHF connecting"},
        {{{S::Connecting}, {S::Idle}, {S::Idle}}, -1, -1, "Connecting"},
        {{{S::Connecting}, {S::Established}, {S::WaitingToRetry}}, -1, 5000,
         "Connected, GUARD lost, UHF connecting: waiting 5 s: server connection limit"},
        {{{S::Established}, {S::Established}, {S::Lost, 0x707}}, -1, -1, "Connected, GUARD lost"},
        {{{S::Established}, {S::WaitingToRetry}, {S::WaitingToRetry}}, 3500, -1,
         "Connected, VHF and GUARD lost: reconnecting in 4 s"},
        {{{S::WaitingToRetry}, {S::WaitingToRetry}, {S::WaitingToRetry}}, 1000, -1,
         "Connection lost: reconnecting in 1 s"},
        {{{S::Lost}, {S::Lost}, {S::Lost}}, -1, -1, "Connection lost"},
        {{{S::Failed, VOICE_ERR_WRONG_PASSWORD}, {S::Idle}, {S::Idle}}, -1, -1, "Refused: wrong code word"},
        {{{S::Idle}, {S::Idle}, {S::Idle}}, -1, 40000, "Waiting 40 s: server connection limit"},
        {{{S::WaitingToRetry}, {S::WaitingToRetry}, {S::WaitingToRetry}}, -1, 39001,
         "Connection lost: waiting 40 s: server connection limit"},
        {{{S::Established}, {S::Established}, {S::Established}}, -1, -1, "Connected, no sound device", false},
        {{{S::Established}, {S::Established}, {S::WaitingToRetry}}, 900, -1,
         "Connected, no sound device, GUARD lost: reconnecting in 1 s", false},
        {{{S::WaitingToRetry}, {S::WaitingToRetry}, {S::WaitingToRetry}}, 1000, -1,
         "Connection lost, no sound device: reconnecting in 1 s", false},
        {{{S::Idle}, {S::Idle}, {S::Idle}}, -1, -1, "No connection, no sound device", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionStatusText(c.links, c.retryIn, c.budgetWait, c.soundWorks), c.text);
}

TEST_F(ConnectionLossTest, LossIsShownReleasedResetAndHeardAtOnce) {
    const std::string cue = ::testing::TempDir() + "link_lost.wav";
    std::ofstream(cue) << "RIFF";
    engine->linkLostSound = cue;
    ConnectAll();
    engine->JoinNewChannel("251000", 0);
    Settle();
    engine->PushTalk(true, 0);
    ASSERT_NE(engine->currentChannel[0], 0u);

    const int before = view.connectionChanges;
    LoseConnection(0);
    // The library thread only asks the window to act.
    EXPECT_EQ(view.connectionChanges, before + 1);
    EXPECT_FALSE(engine->RadioConnected(0));
    Settle();

    EXPECT_FALSE(engine->pushTalkPressed[0]);
    EXPECT_FALSE(view.picture.transmitting[0]);
    EXPECT_EQ(engine->currentChannel[0], 0u);
    EXPECT_TRUE(engine->channelMap[0].empty());
    EXPECT_EQ(fake.Count("voice_playSoundFile(" + cue), 1u);
    EXPECT_FALSE(view.picture.radioUp[0]);
    EXPECT_TRUE(view.picture.radioUp[1]);
    EXPECT_EQ(view.picture.status, "Connected, UHF lost: reconnecting in 1 s");
    EXPECT_TRUE(view.timerOn);
    // A second look finds nothing new: one cue per loss.
    Settle();
    EXPECT_EQ(fake.Count("voice_playSoundFile"), 1u);
    std::remove(cue.c_str());
}

TEST_F(ConnectionLossTest, ReconnectsTheLostRadiosOntoTheirFrequenciesWithBackOff) {
    ConnectAll();
    engine->JoinNewChannel("251000", 0);
    engine->radioVolume[0] = 2000;
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        LoseConnection(radio);
    Settle();
    EXPECT_EQ(view.picture.status, "Connection lost: reconnecting in 1 s");
    EXPECT_FALSE(view.picture.radioUp[0] || view.picture.radioUp[1] || view.picture.radioUp[2]);

    // The server is still down: each failed attempt doubles the wait.
    fake.script.connectStatuses = {1, 0};
    fake.script.connectError = VOICE_ERR_CANNOT_CONNECT;
    fake.ClearCalls();
    TickAfter(500);
    EXPECT_EQ(Starts(), 0u);
    EXPECT_EQ(view.picture.status, "Connection lost: reconnecting in 1 s");
    TickAfter(500);
    EXPECT_EQ(Starts(), 1u);
    EXPECT_EQ(view.picture.status, "Connection lost: reconnecting in 2 s");
    TickAfter(2000);
    EXPECT_EQ(Starts(), 2u);
    EXPECT_EQ(view.picture.status, "Connection lost: reconnecting in 4 s");
    // Nobody is told in a box while it retries by itself.
    for (const std::string& line : view.shown)
        EXPECT_EQ(line.rfind("error box", 0), std::string::npos) << line;

    // Back: all three, UHF on its frequency with its volume, nothing keyed.
    fake.script.connectStatuses = {1, 2, 3, 4};
    fake.ClearCalls();
    TickAfter(4000);
    EXPECT_EQ(Starts(), 3u);
    EXPECT_EQ(view.picture.status, "Connected");
    EXPECT_FALSE(view.timerOn);
    EXPECT_EQ(fake.Count("voice_setChannelVariableAsString(1, 0, 0, 251000)"), 1u);
    EXPECT_EQ(fake.Count("voice_setPlaybackConfigValue(1, volume_modifier, -3.0)"), 1u);
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        EXPECT_TRUE(engine->RadioConnected(radio));
        EXPECT_FALSE(engine->pushTalkPressed[radio]);
    }
    // A later loss starts again from one second.
    LoseConnection(1);
    Settle();
    EXPECT_EQ(view.picture.status, "Connected, VHF lost: reconnecting in 1 s");
}

TEST_F(ConnectionLossTest, DisconnectAndTheReconnectSettingStopReconnection) {
    ConnectAll();
    LoseConnection(2);
    Settle();
    ASSERT_TRUE(engine->HasWaits());
    engine->Disconnect();
    EXPECT_FALSE(engine->HasWaits());
    EXPECT_FALSE(view.timerOn);
    fake.ClearCalls();
    TickAfter(60000);
    EXPECT_EQ(Starts(), 0u);
    EXPECT_EQ(view.picture.status, "No connection");

    settings.reconnect = false;
    ConnectAll();
    LoseConnection(0);
    Settle();
    EXPECT_FALSE(engine->HasWaits());
    EXPECT_EQ(view.picture.status, "Connected, UHF lost");
}

TEST_F(ConnectionLossTest, RefusalsEndTheWaitAtOnceAndSayWhy) {
    const struct {
        unsigned error;
        const char* text;
        bool retried;  // after a loss, the next attempt is planned
    } cases[] = {
        {VOICE_ERR_WRONG_PASSWORD, "Refused: wrong code word", false},
        {VOICE_ERR_NAME_IN_USE, "Refused: name in use", true},
        {VOICE_ERR_INVALID_NAME, "Refused: invalid name", false},
        {VOICE_ERR_SERVER_FULL, "Refused: server full", true},
        {VOICE_ERR_WRONG_VERSION, "Refused: wrong version", false},
        {VOICE_ERR_REMOVED, "Refused: kicked or banned", false},
        {VOICE_ERR_TLS_FAILED, "Refused: secure connection failed", true},
    };
    settings.connectionLimit = 0;  // many connects in no time
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        engine->Disconnect();
        fake.script.connectStatuses = {1, 2, 0};
        fake.script.connectError = c.error;
        view.shown.clear();
        EXPECT_TRUE(engine->ConnectToHost(""));
        Settle();
        EXPECT_EQ(view.picture.status, c.text);
        EXPECT_TRUE(view.Showed(std::string("error box ") + c.text));
        EXPECT_FALSE(engine->HasWaits());  // a first connect is not retried by itself

        // The same refusal while coming back after a loss.
        fake.script.connectStatuses = {1, 2, 3, 4};
        ConnectAll();
        LoseConnection(0);
        Settle();
        fake.script.connectStatuses = {1, 2, 0};
        TickAfter(1000);
        EXPECT_EQ(engine->HasWaits(), c.retried);
        fake.script.connectStatuses = {1, 2, 3, 4};
    }
}

TEST_F(ConnectionLossTest, TheSimulatorDoesNotRepeatALoginRefusedForGood) {
    CopyLoginWord(settings.loginWord, "wrong");
    fake.script.connectStatuses = {1, 2, 0};
    fake.script.connectError = VOICE_ERR_WRONG_PASSWORD;
    settings.simInControl = true;
    EXPECT_TRUE(engine->ConnectToHost("", ConnectAsker::Simulator));
    Settle();
    EXPECT_TRUE(engine->ConnectFailedLately());
    EXPECT_FALSE(engine->ConnectToHost("", ConnectAsker::Simulator));
    EXPECT_EQ(Starts(), 1u);
    // No box under the simulator's control; the status tells.
    for (const std::string& line : view.shown)
        EXPECT_EQ(line.rfind("error box", 0), std::string::npos) << line;
    EXPECT_EQ(view.picture.status, "Refused: wrong code word");
    // A new word is tried.
    CopyLoginWord(settings.loginWord, "right");
    engine->ConnectToHost("", ConnectAsker::Simulator);
    EXPECT_EQ(Starts(), 2u);
}

TEST_F(ConnectionLossTest, ConnectsWaitForTheServersConnectionLimit) {
    // Three connects of three connections each spend the nine of two minutes.
    for (int i = 0; i < 3; ++i) {
        ConnectAll();
        engine->Disconnect();
        clockMs += 1000;
    }
    fake.ClearCalls();
    EXPECT_FALSE(engine->ConnectToHost(""));
    EXPECT_TRUE(engine->ConnectDeferred());
    EXPECT_EQ(Starts(), 0u);
    // The first three connections leave the window 120 s after they were made.
    EXPECT_EQ(view.picture.status, "Waiting 117 s: server connection limit");
    EXPECT_TRUE(view.timerOn);
    TickAfter(60000);
    EXPECT_EQ(Starts(), 0u);
    EXPECT_EQ(view.picture.status, "Waiting 57 s: server connection limit");
    TickAfter(57000);
    EXPECT_EQ(Starts(), 3u);
    EXPECT_FALSE(engine->ConnectDeferred());
    EXPECT_EQ(view.picture.status, "Connected");
    // The connect the player asked for listens on GUARD.
    const std::string guard = "voice_setChannelVariableAsString(" + std::to_string(engine->handler[2]) + ", 0, 0, 243000)";
    EXPECT_EQ(fake.Count(guard), 1u);
}

TEST_F(ConnectionLossTest, ConnectionsThatNeverReachedTheServerAreNotCounted) {
    fake.script.connectStatuses = {1, 0};
    fake.script.connectError = VOICE_ERR_CANNOT_CONNECT;
    for (int i = 0; i < 12; ++i) {
        engine->ConnectToHost("");
        Settle();
    }
    EXPECT_EQ(Starts(), 12u);
    EXPECT_FALSE(engine->ConnectDeferred());
    settings.connectionLimit = 0;  // and none at all for a server without autoban
    fake.script.connectStatuses = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        ConnectAll();
        engine->Disconnect();
    }
}

TEST_F(ConnectionLossTest, KickedIsNotRetried) {
    ConnectAll();
    LoseConnection(0, VOICE_ERR_REMOVED);
    Settle();
    EXPECT_FALSE(engine->HasWaits());
    EXPECT_EQ(view.picture.status, "Connected, UHF lost");
}

TEST_F(ConnectionLossTest, TheFirstServerCertificateIsTrustedAndAnotherOneRefused) {
    // First use: each radio's server is remembered with its certificate.
    ConnectAll();
    EXPECT_EQ(engine->knownServers.Look("10.0.0.1", 9987).fingerprint, "AA:BB");
    EXPECT_EQ(engine->knownServers.Look("10.0.0.1", 9989).fingerprint, "AA:BB");
    struct stat info {};
    ASSERT_EQ(stat(knownServersPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    engine->Disconnect();

    // The same certificate again: connected, nothing added.
    ConnectAll();
    engine->Disconnect();
    std::ifstream lines(knownServersPath);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        ++count;
    EXPECT_EQ(count, 3);

    // Another one: refused before logging in, told with both fingerprints
    // and how to accept it, and never retried by itself.
    fake.script.serverFingerprint = "CC:DD";
    view.shown.clear();
    EXPECT_TRUE(engine->ConnectToHost(""));
    Settle();
    EXPECT_EQ(view.picture.status, "Refused: the server's identity changed");
    std::string box;
    for (const std::string& line : view.shown) {
        if (line.rfind("error box ", 0) == 0)
            box = line;
    }
    EXPECT_NE(box.find("Remembered: AA:BB"), std::string::npos) << box;
    EXPECT_NE(box.find("Shown now: CC:DD"), std::string::npos) << box;
    EXPECT_NE(box.find("remove the line of 10.0.0.1:9987 from " + knownServersPath), std::string::npos) << box;
    EXPECT_TRUE(engine->LoginRefused());
    EXPECT_EQ(engine->knownServers.Look("10.0.0.1", 9987).fingerprint, "AA:BB");
}

TEST_F(ConnectionLossTest, AKnownServersFileThatCannotBeTrustedRefusesEveryConnect) {
    // A folder in the file's place (left by a root run, say): no certificate
    // can be checked, so nothing connects, the player is told why and
    // nothing is retried.
    ASSERT_EQ(mkdir(knownServersPath.c_str(), 0700), 0);
    EXPECT_FALSE(engine->ConnectToHost(""));
    EXPECT_EQ(view.picture.status, "Refused: the known-servers file is unusable");
    EXPECT_TRUE(view.Showed("error box Not connected: the file of servers met before cannot be used, so no "
                            "server's certificate can be checked.\n" +
                            knownServersPath + ": not a regular file\nRepair or remove it and connect again."));
    EXPECT_EQ(fake.Count("voice_startConnection"), 0u);
    EXPECT_FALSE(engine->HasWaits());
    rmdir(knownServersPath.c_str());
}

TEST_F(ConnectionLossTest, AServerThatCannotBeRememberedIsSaidOnce) {
    // No file yet, in a folder nobody may write, root included.
    const std::string unwritable = "/proc/zelm-known-servers";
    engine->knownServers = KnownServers(unwritable);
    const std::string box = "error box The certificate of 10.0.0.1:9987 could not be remembered in " + unwritable +
                            ", so later connections cannot tell whether it is still the same server. Check that "
                            "the folder can be written.";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        view.shown.clear();
        ASSERT_TRUE(engine->ConnectToHost(""));
        Settle();
        EXPECT_EQ(std::count(view.shown.begin(), view.shown.end(), box), round == 0 ? 1 : 0);
        for (int port = 9987; port <= 9989; ++port)
            EXPECT_TRUE(LoggedLine("ConnectToServer: the certificate of 10.0.0.1:" + std::to_string(port) +
                                   " could not be remembered in " + unwritable));
        engine->Disconnect();
        ClearLog();
    }
}

TEST_F(ConnectionLossTest, EndingWithoutTheWindowStopsEveryConnectionAndShowsNothing) {
    ConnectAll();
    engine->EndWithoutWindow();
    EXPECT_EQ(fake.Count("voice_stopConnection"), 3u);
    EXPECT_EQ(fake.Count("voice_destroyClientLib"), 1u);
    // The display is gone: not one call to the window.
    EXPECT_TRUE(view.shown.empty());
    EXPECT_FALSE(engine->HasWaits());  // nothing comes back by itself
}

// Whatever order the events come in, the engine ends in one truth: what it
// shows is what it has, every lost radio is back on its frequency, and
// nothing is left planned behind the player's back.
TEST_F(ConnectionLossTest, EventOrdersEndInOneTruth) {
    const auto emitStatus = [this](int radio, int status) {
        fake.EmitStatus(engine->handler[radio], status);
    };
    const struct Case {
        const char* name;
        std::function<void()> events;
        bool connectedAfter;  // all three up, else none and nothing planned
    } cases[] = {
        {"loss while another radio connects",
         [&] {
             LoseConnection(2);
             Settle();
             fake.script.connectStatuses = {1, 2, 3};  // GUARD's login still going on...
             TickAfter(1000);
             LoseConnection(0);  // ...when UHF goes
             Settle();
             fake.script.connectStatuses = {1, 2, 3, 4};
             emitStatus(2, 4);
             Settle();
         },
         true},
        {"loss during the wait for the connection limit",
         [&] {
             settings.connectionLimit = 3;
             LoseConnection(0);
             Settle();
             TickAfter(1000);
             ASSERT_TRUE(engine->ConnectDeferred());
             LoseConnection(1);
             Settle();
             TickAfter(120000);
         },
         true},
        {"loss reported before the player connects again",
         [&] {
             LoseConnection(0);  // the window has not followed it yet
             engine->ConnectToHost("");
             Settle();
         },
         true},
        {"disconnect while a reconnection is planned",
         [&] {
             LoseConnection(1);
             Settle();
             engine->Disconnect();
             TickAfter(60000);
         },
         false},
        {"disconnect while connecting",
         [&] {
             LoseConnection(0);
             Settle();
             fake.script.connectStatuses = {1};
             TickAfter(1000);
             ASSERT_EQ(view.picture.status, "Connected, UHF connecting");
             engine->Disconnect();
             fake.script.connectStatuses = {1, 2, 3, 4};
             TickAfter(60000);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->Disconnect();
        settings.connectionLimit = 9;
        clockMs += 600000;  // a fresh budget
        ConnectAll();
        engine->JoinNewChannel("251000", 0);
        engine->JoinNewChannel("251000", 1);
        fake.ClearCalls();
        c.events();
        Settle();
        for (int radio = 0; radio < RADIO_COUNT; ++radio) {
            EXPECT_EQ(engine->RadioConnected(radio), c.connectedAfter) << radio;
            EXPECT_EQ(view.picture.radioUp[radio], engine->RadioConnected(radio)) << radio;
        }
        EXPECT_FALSE(engine->HasWaits());
        EXPECT_EQ(view.picture.busy, engine->ConnectionBusy());
        EXPECT_EQ(view.picture.status, c.connectedAfter ? "Connected" : "No connection");
        if (c.connectedAfter) {
            // Back in the channel of its frequency, not left in the root.
            for (int radio : {0, 1}) {
                EXPECT_NE(engine->currentChannel[radio], 0u) << radio;
                EXPECT_EQ(engine->currentChannel[radio], engine->GetChannelID("251000", radio)) << radio;
            }
        } else {
            const size_t starts = Starts();
            TickAfter(120000);
            EXPECT_EQ(Starts(), starts);  // nothing comes up by itself
        }
    }
}

// The simulator's wish is retried on the same back-off as a lost
// connection, never on every tick of its own.
TEST_F(ConnectionLossTest, TheSimulatorsConnectsKeepToTheBackOff) {
    settings.simInControl = true;
    settings.connectionLimit = 0;
    fake.script.connectStatuses = {1, 0};
    fake.script.connectError = VOICE_ERR_CANNOT_CONNECT;
    engine->ConnectToHost("", ConnectAsker::Simulator);
    Settle();
    // The supervision asks again only while nothing is planned.
    for (int tick = 0; tick < 200; ++tick) {  // 10 s of 50 ms ticks
        if (!engine->ConnectionBusy())
            engine->ConnectToHost("", ConnectAsker::Simulator);
        clockMs += 50;
        if (tick % 20 == 19) {
            engine->Tick();
            Settle();
        }
    }
    // Attempts at 0, 1, 3 and 7 s.
    EXPECT_EQ(Starts(), 4u);
    EXPECT_TRUE(engine->ConnectionBusy());
    EXPECT_TRUE(engine->ConnectFailedLately());
    EXPECT_EQ(view.picture.status, "Connection lost: reconnecting in 5 s");
}
