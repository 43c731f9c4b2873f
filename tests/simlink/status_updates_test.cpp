/*
 * Tests ProvideStatusUpdates, one supervision step that turns the fake client's state and the
 * area's quit request into flags on a Morvane4 word, client calls and log lines. Each Tick runs
 * through the fixture's Step, which first clears recorded calls and logs, so each expectation
 * covers that tick alone. The cases cover ClientActive and Connected being reported once,
 * ConnectFailed being kept, Connected being dropped on a lost link, and a quit request
 * disconnecting and clearing the word. They also cover a late connect failure that is logged once.
 */
#include "supervision_fixture.h"

using namespace simlink;

namespace {

class ProvideStatusUpdatesTest : public SupervisionTest {
protected:
    void Tick() {
        Step([this] { ProvideStatusUpdates(area, client, client.settings, link); });
    }
};

}  // namespace

TEST_F(ProvideStatusUpdatesTest, ActiveIsReportedOnce) {
    Tick();
    EXPECT_EQ(client.logs, Lines{"ProvideStatusUpdates: set clientactive flag"});
    EXPECT_EQ(link.StatusFlags(), ClientActive);
    // The second tick finds the flag already set and neither logs nor calls anything.
    Tick();
    EXPECT_EQ(client.logs, Lines{});
    EXPECT_EQ(client.calls, Lines{});
}

TEST_F(ProvideStatusUpdatesTest, ConnectedIsReportedOnceAndFreesTheKeys) {
    // Each pass uses a fresh client and word, so nothing carries over from the fixture or an
    // earlier pass; both flags are set by a single call.
    for (bool hook : {false, true}) {
        SCOPED_TRACE(hook);
        FakeClient fresh;
        Morvane4 word;
        fresh.keyHookEnabled = hook;
        fresh.keyHook = hook;
        fresh.connected[0] = true;
        ProvideStatusUpdates(area, fresh, fresh.settings, word);
        EXPECT_EQ(fresh.logs,
                  (Lines{"ProvideStatusUpdates: set clientactive flag", "ProvideStatusUpdates: set connected flag"}));
        EXPECT_EQ(word.StatusFlags(), ClientActive | Connected);
        // The key hook is removed on connect only when one is installed.
        EXPECT_EQ(fresh.calls, hook ? Lines{"RemoveKeyHook"} : Lines{});
        fresh.calls.clear();
        // Logs are not cleared here; only calls are checked, to show that the hook is not removed
        // a second time.
        ProvideStatusUpdates(area, fresh, fresh.settings, word);
        EXPECT_EQ(fresh.calls, Lines{});
    }
}

TEST_F(ProvideStatusUpdatesTest, ConnectFailedStaysWithTheOtherFlags) {
    // A ConnectFailed set beforehand is not cleared when the connection comes up.
    link.SetStatusFlags(ConnectFailed);
    client.connected[0] = true;
    Tick();
    EXPECT_EQ(link.StatusFlags(), ClientActive | Connected | ConnectFailed);
}

TEST_F(ProvideStatusUpdatesTest, ALostConnectionIsNoLongerReportedAsConnected) {
    link.SetStatusFlags(ClientActive | Connected | ConnectFailed);
    // Only Connected is dropped, and a later tick sets it again as soon as the client is
    // connected.
    client.connected[0] = false;
    Tick();
    EXPECT_EQ(link.StatusFlags(), ClientActive | ConnectFailed);
    EXPECT_EQ(client.logs, Lines{"ProvideStatusUpdates: connection lost, clear connected flag"});
    client.connected[0] = true;
    Tick();
    EXPECT_EQ(link.StatusFlags(), ClientActive | Connected | ConnectFailed);
}

TEST_F(ProvideStatusUpdatesTest, AQuitRequestWhileNotConnectedDoesNothing) {
    // Connected is not yet in the word, so the step neither acts on the quit nor reports the new
    // connection.
    area.quitRequested = 1;
    link.SetStatusFlags(ClientActive | ConnectFailed);
    client.connected[0] = true;  // up, but not yet reported
    Tick();
    EXPECT_EQ(client.calls, Lines{});
    EXPECT_EQ(client.logs, Lines{});
    EXPECT_EQ(link.StatusFlags(), ClientActive | ConnectFailed);
}

TEST_F(ProvideStatusUpdatesTest, AQuitDuringAnOutageCancelsTheReconnectionOnce) {
    area.quitRequested = 1;
    link.SetStatusFlags(ClientActive);
    client.planned = true;  // UHF lost, its reconnection planned
    Tick();
    // Even with no connection up, the planned reconnection is ended, every flag is cleared and the
    // client is left not busy.
    EXPECT_EQ(client.calls, (Lines{"ShowWindow", "Disconnect"}));
    EXPECT_EQ(link.StatusFlags(), 0u);
    EXPECT_FALSE(client.ConnectionBusy());
    // Answered: a connect made after it is left alone.
    client.calls.clear();
    // The quit request is still set in the area, yet the new planned connect is ignored, so the
    // request is acted on only once.
    client.planned = true;
    Tick();
    EXPECT_EQ(client.calls, Lines{});
}

TEST_F(ProvideStatusUpdatesTest, AConnectThatFailedLaterIsReported) {
    link.SetStatusFlags(ClientActive);
    client.connectFailed = true;  // the connect ended after the tick that asked for it
    Tick();
    // ConnectFailed joins ClientActive; on the second tick it is already set and nothing is
    // logged.
    EXPECT_EQ(link.StatusFlags(), ClientActive | ConnectFailed);
    EXPECT_EQ(client.logs, Lines{"ProcessAnyUpdates: connection to host failed!"});
    Tick();
    EXPECT_EQ(client.logs, Lines{});  // once
}

TEST_F(ProvideStatusUpdatesTest, AQuitRequestWhileConnectedDisconnectsAndClearsTheWord) {
    // A hook that is enabled but not installed is installed after the disconnect; a disabled hook
    // or one already installed gets no hook call.
    const struct {
        bool hookEnabled, hookInstalled;
        Lines calls;
    } cases[] = {
        {false, false, {"ShowWindow", "Disconnect"}},
        {true, false, {"ShowWindow", "Disconnect", "InstallKeyHook"}},
        {true, true, {"ShowWindow", "Disconnect"}},
    };
    for (const auto& c : cases) {
        FakeClient fresh;
        Morvane4 word;
        fresh.keyHookEnabled = c.hookEnabled;
        fresh.keyHook = c.hookInstalled;
        fresh.connected[0] = true;
        word.SetStatusFlags(ClientActive | Connected | ConnectFailed);
        area.quitRequested = 1;
        ProvideStatusUpdates(area, fresh, fresh.settings, word);
        EXPECT_EQ(fresh.logs, Lines{"ProvideStatusUpdates: connected but host tells us time to quit"});
        EXPECT_EQ(fresh.calls, c.calls);
        // Every flag is cleared, ConnectFailed included.
        EXPECT_EQ(word.StatusFlags(), 0u);
    }
}
