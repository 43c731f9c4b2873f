/*
 * Tests ProcessAnyUpdates, one supervision pass that brings a FakeClient in line with the control
 * area. It reconnects when the area's server, callsign or code word differs from the stored login,
 * then tunes and shows each radio. It follows volume, receiver, AGC, intercom, 3D world and
 * transmit keys, and puts a failed connect into the link's status flags. Each case compares what
 * the fake recorded during one Tick.
 */
#include "simlink/area_text.h"
#include "supervision_fixture.h"

#include <algorithm>
#include <cstring>

using namespace simlink;

namespace {

class ProcessAnyUpdatesTest : public SupervisionTest {
protected:
    // A client that already follows `area`: same login, connected, tuned.
    void Following() {
        // Copies the area's login and puts every radio in its frequency's channel; the fake's
        // default volumes, intercom and AGC already match, so a tick has nothing to change.
        std::strcpy(client.loginServer, "voice.example");
        std::strcpy(client.loginWord, "secret");
        std::strcpy(client.loginNick, "FALCON");
        client.ConnectIn({251000, 124000, 243000});
    }
    void Tick() {
        // The checks after a Tick see only the calls and logs of that tick.
        Step([this] { ProcessAnyUpdates(area, client, client.settings, link); });
    }
    bool Called(const std::string& call) const {
        return std::find(client.calls.begin(), client.calls.end(), call) != client.calls.end();
    }
};

}  // namespace

TEST_F(ProcessAnyUpdatesTest, AFollowingClientIsLeftAlone) {
    Following();
    Tick();
    EXPECT_EQ(client.calls, Lines{});
    EXPECT_EQ(client.logs, Lines{});
}

TEST_F(ProcessAnyUpdatesTest, ControlDisabledChangesNothing) {
    area.controlEnabled = 0;
    area.in3DWorld = 1;
    area.agcEnabled = 0;
    Tick();
    EXPECT_EQ(client.calls, Lines{});
    EXPECT_EQ(client.logs, Lines{});
    EXPECT_FALSE(client.in3DWorld);
    // The stored login stays empty: with control off nothing is copied out of the area, not even
    // the 3D world flag.
    EXPECT_EQ(client.loginServer[0], '\0');
}

TEST_F(ProcessAnyUpdatesTest, ANewClientConnectsWithTheAreasLoginAndTunes) {
    Tick();
    EXPECT_EQ(client.logs,
              (Lines{"ProcessAnyUpdates: re-connect because of IP address - is in Talvex(voice.example) was in client()",
                     "ProcessAnyUpdates: re-connect because of nick - is in Talvex(FALCON) was in client()",
                     "ProcessAnyUpdates: handling the re-connect",
                     "ProcessAnyUpdates: ui controls updated host: voice.example, nick: FALCON"}));
    // One reason is logged per differing text; no Disconnect comes first here, unlike a reconnect
    // from a connected client, and GUARD gets no ShowFrequency.
    EXPECT_EQ(client.calls, (Lines{"ShowSettingsInControls", "ConnectToHost", "JoinNewChannel 251000 0",
                                   "ShowFrequency 0 251000", "JoinNewChannel 124000 1", "ShowFrequency 1 124000",
                                   "JoinNewChannel 243000 2"}));
    EXPECT_STREQ(client.loginWord, "secret");
    // The stored login now matches, so the second tick does nothing.
    Tick();
    EXPECT_EQ(client.calls, Lines{});
}

TEST_F(ProcessAnyUpdatesTest, ANewServerReconnectsOnce) {
    Following();
    SetFieldText(area.serverAddress, "other.example");
    Tick();
    EXPECT_EQ(client.logs,
              (Lines{"ProcessAnyUpdates: re-connect because of IP address - is in Talvex(other.example) was in "
                     "client(voice.example)",
                     "ProcessAnyUpdates: handling the re-connect",
                     "ProcessAnyUpdates: ui controls updated host: other.example, nick: FALCON"}));
    ASSERT_GE(client.calls.size(), 3u);
    // Only the first three calls are pinned: the old connection goes before the new login is shown
    // and connected.
    EXPECT_EQ((Lines(client.calls.begin(), client.calls.begin() + 3)),
              (Lines{"Disconnect", "ShowSettingsInControls", "ConnectToHost"}));
    Tick();
    EXPECT_EQ(client.logs, Lines{});
    EXPECT_FALSE(Called("ConnectToHost"));
}

TEST_F(ProcessAnyUpdatesTest, ANewNicknameReconnects) {
    Following();
    SetFieldText(area.callsign, "VIPER");
    Tick();
    ASSERT_FALSE(client.logs.empty());
    EXPECT_EQ(client.logs[0], "ProcessAnyUpdates: re-connect because of nick - is in Talvex(VIPER) was in client(FALCON)");
    EXPECT_TRUE(Called("ConnectToHost"));
    EXPECT_STREQ(client.loginNick, "VIPER");
}

// Code words compare on their first 8 characters only, and the stored word is replaced only with a
// reconnect, so "12345678" survives an area word of "12345678X".
TEST_F(ProcessAnyUpdatesTest, OnlyTheFirst8CharactersOfTheCodeWordCount) {
    const struct {
        const char *client, *area;
        bool reconnects;
        const char* stored;
    } cases[] = {
        {"secret", "secret", false, "secret"},
        {"12345678", "12345678X", false, "12345678"},
        {"1234567A", "1234567B", true, "1234567B"},
        {"abc", "abcd", true, "abcd"},
        {"abcdefgh", "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        FakeClient fresh;
        std::strcpy(fresh.loginServer, "voice.example");
        std::strcpy(fresh.loginNick, "FALCON");
        std::strcpy(fresh.loginWord, c.client);
        fresh.ConnectIn({251000, 124000, 243000});
        SetFieldText(area.accessWord, c.area);
        ProcessAnyUpdates(area, fresh, fresh.settings, link);
        bool reconnected = std::count(fresh.calls.begin(), fresh.calls.end(), "ConnectToHost") == 1;
        EXPECT_EQ(reconnected, c.reconnects);
        EXPECT_STREQ(fresh.loginWord, c.stored);
        // A change of word alone writes no "because of" line, so the handling line comes first.
        EXPECT_EQ(fresh.logs.empty(), !c.reconnects);  // no line names the word itself
        if (c.reconnects) {
            EXPECT_EQ(fresh.logs[0], "ProcessAnyUpdates: handling the re-connect");
        }
    }
}

TEST_F(ProcessAnyUpdatesTest, AFailedConnectIsMarkedAndTriedAgain) {
    client.connectSucceeds = false;
    Tick();
    EXPECT_EQ(client.logs.back(), "ProcessAnyUpdates: connection to host failed!");
    // ConnectFailed is the only flag set after the failure.
    EXPECT_EQ(link.StatusFlags(), ConnectFailed);
    EXPECT_FALSE(Called("JoinNewChannel 251000 0"));  // no radio is up
    // The login matches now, but with every radio down and nothing planned or on hold the next
    // tick connects again.
    Tick();
    EXPECT_TRUE(Called("ConnectToHost"));
    EXPECT_EQ(client.logs.back(), "ProcessAnyUpdates: connection to host failed!");
}

TEST_F(ProcessAnyUpdatesTest, AConnectPutOffByTheServersConnectionLimitIsNoFailure) {
    client.connectSucceeds = false;
    // The deferred connect still returns false, yet sets no ConnectFailed and logs no failure.
    client.connectDeferred = true;
    Tick();
    EXPECT_TRUE(Called("ConnectToHost"));
    EXPECT_EQ(link.StatusFlags() & ConnectFailed, 0u);
    EXPECT_NE(client.logs.back(), "ProcessAnyUpdates: connection to host failed!");
}

TEST_F(ProcessAnyUpdatesTest, NoReconnectWhileTheClientIsOnHoldUnlessTheLoginChanges) {
    // The area's login, not connected, nothing to try now.
    std::strcpy(client.loginServer, "voice.example");
    std::strcpy(client.loginWord, "secret");
    std::strcpy(client.loginNick, "FALCON");
    client.connectOnHold = true;
    Tick();
    EXPECT_FALSE(Called("ConnectToHost"));
    // A changed word is a new login and overrides the hold.
    SetFieldText(area.accessWord, "other");
    Tick();
    EXPECT_TRUE(Called("ConnectToHost"));
}

TEST_F(ProcessAnyUpdatesTest, AReconnectionPlannedByTheClientIsLeftToIt) {
    std::strcpy(client.loginServer, "voice.example");
    std::strcpy(client.loginWord, "secret");
    std::strcpy(client.loginNick, "FALCON");
    client.planned = true;  // nothing up: the client retries on its own back-off
    // planned keeps ConnectionBusy true across all forty ticks, so supervision never starts its
    // own connect.
    for (int tick = 0; tick < 40; ++tick)
        Tick();
    EXPECT_FALSE(Called("ConnectToHost"));
    EXPECT_FALSE(Called("Disconnect"));
}

TEST_F(ProcessAnyUpdatesTest, ATextFillingItsFieldIsReadWithinItAndSettles) {
    Following();
    // AREA_TEXT_SIZE characters fill the field with no room left for a NUL.
    std::string longName(AREA_TEXT_SIZE, 'h');
    SetFieldText(area.serverAddress, longName);
    Tick();
    // The stored server keeps LOGIN_TEXT_SIZE - 1 characters, leaving room for its NUL.
    EXPECT_EQ(std::string(client.loginServer), longName.substr(0, LOGIN_TEXT_SIZE - 1));
    EXPECT_TRUE(Called("ConnectToHost"));
    // The cut text is not taken for a change on the next tick.
    Tick();
    EXPECT_FALSE(Called("ConnectToHost"));
}

TEST_F(ProcessAnyUpdatesTest, AgcFollowsTheByteOnlyWhenItChanges) {
    Following();
    const struct {
        uint8_t byte;
        Lines calls;
    } steps[] = {{0, {"SetAGC 0"}}, {0, {}}, {2, {"SetAGC 1"}}, {2, {}}, {1, {"SetAGC 1"}}};
    // Any nonzero byte means on, yet going from 2 to 1 still sends SetAGC 1: the raw byte is
    // compared and stored in agcShown.
    for (const auto& step : steps) {
        area.agcEnabled = step.byte;
        Tick();
        EXPECT_EQ(client.calls, step.calls) << int(step.byte);
        EXPECT_EQ(client.agcShown, step.byte);
    }
}

TEST_F(ProcessAnyUpdatesTest, The3DWorldFlagIsCopiedOnEveryTick) {
    Following();
    area.in3DWorld = 1;
    Tick();
    EXPECT_TRUE(client.in3DWorld);
    // Set3DWorld records no call, so the flag itself is checked; resetting it in the fake shows
    // the area's value is written every tick, not only on change.
    client.in3DWorld = false;
    Tick();
    EXPECT_TRUE(client.in3DWorld);
    area.in3DWorld = 0;
    Tick();
    EXPECT_FALSE(client.in3DWorld);
}

TEST_F(ProcessAnyUpdatesTest, IntercomVolumeFollowsWhenItDiffers) {
    Following();
    area.intercomVolume = 4000;
    Tick();
    EXPECT_EQ(client.calls, Lines{"SetIntercomVolume 4000"});
    Tick();
    EXPECT_EQ(client.calls, Lines{});
}

TEST_F(ProcessAnyUpdatesTest, ANewFrequencyTunesTheRadioAndShowsIt) {
    Following();
    const struct {
        int radio;
        int32_t frequency;
        Lines calls;
    } cases[] = {
        {0, 260000, {"JoinNewChannel 260000 0", "ShowFrequency 0 260000"}},
        {1, 121500, {"JoinNewChannel 121500 1", "ShowFrequency 1 121500"}},
        {2, 250000, {"JoinNewChannel 250000 2"}},  // GUARD has no frequency box
        {0, -5, {"JoinNewChannel -5 0", "ShowFrequency 0 -5"}},  // used unchanged
    };
    // Channels are named by the frequency in decimal, so -5 joins channel "-5".
    for (const auto& c : cases) {
        area.radios[c.radio].frequency = c.frequency;
        Tick();
        EXPECT_EQ(client.calls, c.calls) << c.frequency;
    }
}

TEST_F(ProcessAnyUpdatesTest, VolumeAndReceiverFollowTheArea) {
    Following();
    area.radios[1].volume = 5000;
    area.radios[1].receiverOn = 0;
    Tick();
    // The volume is set before the mute, both in the same tick.
    EXPECT_EQ(client.calls, (Lines{"SetRadioVolume 1 5000", "MuteRadioVolume 1"}));
    // A volume change while muted is applied at once and leaves it muted.
    area.radios[1].volume = 6000;
    Tick();
    EXPECT_EQ(client.calls, Lines{"SetRadioVolume 1 6000"});
    EXPECT_TRUE(client.muted[1]);
    area.radios[1].receiverOn = 1;
    Tick();
    EXPECT_EQ(client.calls, Lines{"UnMuteRadioVolume 1"});
}

TEST_F(ProcessAnyUpdatesTest, ARadioThatIsDownIsSkipped) {
    Following();
    client.connected[1] = false;
    client.pushTalk[1] = true;
    // Every field differs from the fake's radio 1 and its key is pressed, yet nothing is sent, not
    // even a release.
    area.radios[1] = {130000, 9000, 0, 0, {}};
    Tick();
    EXPECT_EQ(client.calls, Lines{});
}

TEST_F(ProcessAnyUpdatesTest, TransmitFollowsTheKeysOfUhfAndVhfOnly) {
    Following();
    // Each tick sets the UHF and VHF keys to the area's bytes where they differ.
    area.radios[0].pushToTalk = 1;
    Tick();
    EXPECT_EQ(client.calls, Lines{"PushTalk 1 0"});
    // Pressed in the window (F2, F3): VHF is released, GUARD left alone.
    area.radios[0].pushToTalk = 0;
    client.pushTalk[1] = client.pushTalk[2] = true;
    area.radios[2].pushToTalk = 0;
    Tick();
    EXPECT_EQ(client.calls, (Lines{"PushTalk 0 0", "PushTalk 0 1"}));
    EXPECT_TRUE(client.pushTalk[2]);
}

TEST_F(ProcessAnyUpdatesTest, UhfOnGuardStandsForGuard) {
    Following();
    area.radios[0].frequency = 243000;
    area.radios[0].pushToTalk = 1;
    area.radios[2].receiverOn = 0;
    client.muted[2] = true;
    Tick();
    // With UHF on 243000, which GUARD is tuned to here, and UHF's receiver on, the UHF key keys
    // GUARD instead of UHF, and GUARD is unmuted although its own receiver byte is off.
    EXPECT_EQ(client.calls, (Lines{"JoinNewChannel 243000 0", "ShowFrequency 0 243000", "PushTalk 1 2",
                                   "UnMuteRadioVolume 2"}));
    EXPECT_FALSE(client.pushTalk[0]);
    // With the receiver off UHF is just a radio on 243000 again.
    area.radios[0].receiverOn = 0;
    Tick();
    // Now UHF's own bytes apply: UHF is muted and keyed, and GUARD is released and muted again to
    // follow its own receiver byte.
    EXPECT_EQ(client.calls, (Lines{"MuteRadioVolume 0", "PushTalk 1 0", "PushTalk 0 2", "MuteRadioVolume 2"}));
}

TEST_F(ProcessAnyUpdatesTest, TuningUhfToGuardWhileTransmittingLeavesUhfPressed) {
    Following();
    area.radios[0].pushToTalk = 1;
    Tick();
    area.radios[0].frequency = 243000;
    Tick();
    // Tuned onto 243000 with the key held, UHF keeps its earlier press and GUARD is keyed as well.
    EXPECT_TRUE(client.pushTalk[0]);
    EXPECT_TRUE(client.pushTalk[2]);
    area.radios[0].pushToTalk = 0;
    Tick();
    EXPECT_EQ(client.calls, Lines{"PushTalk 0 2"});
    // Releasing the key releases only GUARD; UHF stays pressed until it leaves 243000, and that
    // tick releases it.
    EXPECT_TRUE(client.pushTalk[0]);
    area.radios[0].frequency = 251000;
    Tick();
    EXPECT_EQ(client.calls, (Lines{"JoinNewChannel 251000 0", "ShowFrequency 0 251000", "PushTalk 0 0"}));
}

TEST_F(ProcessAnyUpdatesTest, GuardKeyedByUhfIsReleasedWhenUhfLeavesGuard) {
    Following();
    area.radios[0].frequency = 243000;
    area.radios[0].pushToTalk = 1;
    Tick();
    ASSERT_TRUE(client.pushTalk[2]);
    // Tuned away with the key still held: the key now means UHF.
    area.radios[0].frequency = 251000;
    Tick();
    EXPECT_EQ(client.calls, (Lines{"JoinNewChannel 251000 0", "ShowFrequency 0 251000", "PushTalk 1 0",
                                   "PushTalk 0 2"}));
    // GUARD pressed with F3 is not the UHF key's to release.
    client.pushTalk[2] = true;
    // GUARD is released only on the tick UHF leaves 243000, not on later ticks.
    Tick();
    EXPECT_EQ(client.calls, Lines{});
}

TEST_F(ProcessAnyUpdatesTest, UhfDownNeverStandsForGuard) {
    Following();
    client.connected[0] = false;
    area.radios[0].frequency = 243000;
    area.radios[2].receiverOn = 0;
    client.connectSucceeds = false;  // stays down
    Tick();
    // With UHF down the tick mutes GUARD as its own receiver byte says, instead of unmuting it for
    // UHF.
    EXPECT_TRUE(Called("MuteRadioVolume 2"));
}
