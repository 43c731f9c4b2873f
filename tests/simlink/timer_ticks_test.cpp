// The two timer ticks against a real session: the test holds the
// simulator's lock and writes the control area the way the simulator does.

#include "area_builder.h"
#include "fake_client.h"
#include "ipc_session.h"
#include "simlink/supervision.h"

#include <algorithm>
#include <iterator>

using namespace simlink;
using Lines = std::vector<std::string>;

namespace {

// One FakeClient and one Morvane4 last for the whole test, so each tick sees the state left by the
// last one.
class TimerTicksTest : public IpcSessionTest {
protected:
    // forceLocal is passed through to CheckTimerTick; the tests use it to keep control local or to
    // take it back.
    void Check(bool forceLocal = false) {
        client.calls.clear();
        client.logs.clear();
        CheckTimerTick(link, forceLocal, client, client.settings);
    }
    void Update() {
        client.calls.clear();
        client.logs.clear();
        UpdateTimerTick(link, client, client.settings);
    }
    // The simulator runs with its area written; the client has taken over.
    void Controlled() {
        StartSimulator();
        // The pointer is kept so that later writes through it reach the same area the link reads.
        area = MakeControlArea();
        ASSERT_NE(area, nullptr);
        *area = ControlledArea();
        // A single check must hand control to the simulator; several tests start from this state.
        Check();
        ASSERT_TRUE(client.simInControl);
    }

    FakeClient client;
    Morvane4 link;
    RadioClientControl* area = nullptr;
};

// kRelease includes Disconnect because the test that uses it has a connected client.
const Lines kTakeOver = {"StartUpdateTimer", "DisableAllControls"};
const Lines kRelease = {"StopUpdateTimer", "Disconnect", "EnableControlsForConnection"};

}  // namespace

TEST_F(TimerTicksTest, NoSimulatorNoTakeOver) {
    // An area with no running simulator is not enough to take over.
    ASSERT_NE(MakeControlArea(), nullptr);  // left over from an earlier run
    Check();
    EXPECT_EQ(client.calls, Lines{});
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(TimerTicksTest, TakeOverWaitsForTheArea) {
    StartSimulator();
    // A running simulator alone does not take over either; control passes on the first check after
    // the area appears.
    Check();
    EXPECT_EQ(client.calls, Lines{});
    EXPECT_FALSE(client.simInControl);
    ASSERT_NE(MakeControlArea(), nullptr);
    Check();
    EXPECT_EQ(client.calls, kTakeOver);
    EXPECT_EQ(client.logs, Lines{"OnMv4CheckTimer: Talvex is taking over at this point..."});
    EXPECT_TRUE(client.simInControl);
    EXPECT_TRUE(link.IsOpen());
    Check();
    EXPECT_EQ(client.calls, Lines{});
}

TEST_F(TimerTicksTest, ForceLocalKeepsOrTakesControlBack) {
    StartSimulator();
    ASSERT_NE(MakeControlArea(), nullptr);
    // With forceLocal the link is not even opened; the plain Check then takes control, and
    // forceLocal on a connected client hands it back.
    Check(true);
    EXPECT_EQ(client.calls, Lines{});
    EXPECT_FALSE(link.IsOpen());
    Check();
    client.connected[0] = true;
    link.SetStatusFlags(ClientActive | Connected);
    Check(true);
    EXPECT_EQ(client.calls, kRelease);
    EXPECT_EQ(client.logs, Lines{"OnMv4CheckTimer: Talvex is releasing client control now..."});
    EXPECT_FALSE(client.simInControl);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.StatusFlags(), ClientActive | Connected);  // left as it was
}

TEST_F(TimerTicksTest, LettingGoEndsWhateverIsConnectedOrPlanned) {
    const struct {
        // connected holds one flag per radio and is copied whole into the client.
        bool connected[3], planned, disconnects;
    } cases[] = {
        {{false, false, false}, false, false},
        {{true, true, true}, false, true},
        {{false, true, false}, false, true},  // UHF lost, VHF still up
        {{false, false, false}, true, true},  // a reconnection planned during an outage
    };
    for (const auto& c : cases) {
        FakeClient fresh;
        std::copy(std::begin(c.connected), std::end(c.connected), fresh.connected);
        fresh.planned = c.planned;
        fresh.simInControl = true;
        // Each case forces simInControl on a fresh client against the fixture's link; with no
        // simulator running, the tick gives control back.
        simlink::CheckTimerTick(link, false, fresh, fresh.settings);  // no simulator: control goes back
        // Disconnect is called once when any radio is connected or a reconnection is planned, and
        // not at all otherwise.
        EXPECT_EQ(std::count(fresh.calls.begin(), fresh.calls.end(), "Disconnect"), c.disconnects ? 1 : 0);
        EXPECT_FALSE(fresh.ConnectionBusy());
    }
}

TEST_F(TimerTicksTest, TheSimulatorGoingHandsControlBack) {
    Controlled();
    // Stopping the simulator between ticks makes the next check release control.
    StopSimulator();
    Check();
    EXPECT_EQ(client.calls, (Lines{"StopUpdateTimer", "EnableControlsForConnection"}));  // was not connected
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(TimerTicksTest, UpdateFollowsTheAreaAndReports) {
    Controlled();
    // The first update connects the client from the area and reports ClientActive and Connected.
    Update();
    EXPECT_TRUE(client.connected[0]);
    EXPECT_EQ(link.StatusFlags(), ClientActive | Connected);
    // Written by the simulator between ticks.
    area->radios[1].volume = 7000;
    Update();
    // Only the changed volume produces a call; settings that did not change are not sent again.
    EXPECT_EQ(client.calls, Lines{"SetRadioVolume 1 7000"});
}

TEST_F(TimerTicksTest, UpdateWithControlDisabledOnlyReportsActive) {
    Controlled();
    area->controlEnabled = 0;
    Update();
    EXPECT_EQ(client.calls, Lines{});
    EXPECT_EQ(client.logs, Lines{"ProvideStatusUpdates: set clientactive flag"});
    EXPECT_EQ(link.StatusFlags(), ClientActive);
}

TEST_F(TimerTicksTest, UpdateDoesNothingOnceTheSimulatorIsGone) {
    Controlled();
    StopSimulator();
    // With the simulator gone, the update neither calls nor logs anything, and handing control
    // back is left to Check.
    Update();
    EXPECT_EQ(client.calls, Lines{});
    EXPECT_EQ(client.logs, Lines{});
}

TEST_F(TimerTicksTest, AfterAQuitTheNextTickConnectsAgainWhileControlIsOn) {
    Controlled();
    Update();
    // The quit disconnects and clears the word, while the request stays set in the area for the
    // ticks that follow.
    area->quitRequested = 1;
    Update();
    EXPECT_EQ(client.calls.back(), "Disconnect");
    EXPECT_EQ(link.StatusFlags(), 0u);
    Update();
    // The next tick connects again, starting with ShowSettingsInControls.
    EXPECT_EQ(client.calls.front(), "ShowSettingsInControls");
    EXPECT_TRUE(client.connected[0]);
    EXPECT_EQ(link.StatusFlags(), 0u);  // no flag while the quit request stands
}
