#include "engine_fixture.h"

namespace {

// Announces a channel to a radio as the library does on its event thread.
void Announce(FakeVoiceLib& fake, VoiceHandlerId handler, VoiceChannelId id, const std::string& name) {
    fake.NameChannel(id, name);
    fake.Emit([=](const VoiceEvents& events) { events.onNewChannelEvent(handler, id, 0); });
}

}  // namespace

TEST_F(EngineTest, TuningARadioThatIsNotConnectedDoesNothing) {
    engine->JoinNewChannel("251000", 0);
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(Logged().empty());
}

// Connecting at start-up tunes UHF and VHF at once, while the radios are
// still on their way up: each is tuned as it comes up.
TEST_F(EngineTest, TuningWhileConnectingTunesEachRadioAsItComesUp) {
    ASSERT_TRUE(engine->ConnectToHost("Speakers"));
    engine->JoinNewChannel("251000", 0);
    engine->JoinNewChannel("124500", 1);
    EXPECT_TRUE(LoggedLine("JoinNewChannel: 251000 on radio[0] once it is connected"));
    const VoiceChannelId first = fake.state.nextChannelId;
    Settle();
    ASSERT_TRUE(AllConnected());
    EXPECT_EQ(engine->GetChannelID("251000", 0), first);
    EXPECT_EQ(engine->currentChannel[0], first);
    EXPECT_NE(engine->GetChannelID("124500", 1), 0u);
    EXPECT_EQ(engine->currentChannel[1], engine->GetChannelID("124500", 1));
}

TEST_F(EngineTest, KnownChannelIsJoinedWithNumberedRequests) {
    ConnectAll();
    Announce(fake, engine->handler[0], 42, "251000");
    Announce(fake, engine->handler[0], 43, "251000 ");  // another channel: names compare exactly
    engine->JoinNewChannel("251000", 0);
    engine->JoinNewChannel("251000 ", 0);
    EXPECT_EQ(engine->currentChannel[0], 43u);
    std::vector<std::string> moves;
    for (const std::string& call : fake.Calls()) {
        if (call.rfind("voice_requestClientMove", 0) == 0)
            moves.push_back(call);
    }
    EXPECT_EQ(moves, (std::vector<std::string>{"voice_requestClientMove(1, 7, 42, , JoinChannel[1](cd: 42, r: 0))",
                                               "voice_requestClientMove(1, 7, 43, , JoinChannel[3](cd: 43, r: 0))"}));
    EXPECT_TRUE(LoggedLine("JoinChannel[0](cd: 42, r: 0)"));
    EXPECT_TRUE(LoggedLine("JoinChannel[2](cd: 43, r: 0)"));

    // The frequency the radio is on already: nothing is sent.
    fake.ClearCalls();
    engine->JoinNewChannel("251000 ", 0);
    EXPECT_EQ(fake.Count("voice_requestClientMove"), 0u);
    EXPECT_TRUE(LoggedLine("JoinNewChannel: channel 43 already in use for radio(0) so no need to ask to join"));
}

// The channel is asked for and followed through the server's announcement:
// the GUI thread never waits for it, and the simulator's tick, which asks
// again until the channel is there, makes no second one.
TEST_F(EngineTest, NewFrequencyCreatesATemporaryTopLevelChannelFollowedByItsAnnouncement) {
    ConnectAll();
    engine->fx.talkers[1].AddTalker(5, 1000);
    const VoiceChannelId made = fake.state.nextChannelId;
    fake.script.holdAnnouncements = true;
    engine->JoinNewChannel("124500", 1);
    engine->JoinNewChannel("124500", 1);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                                "voice_setChannelVariableAsString(2, 0, 0, 124500)",
                                "voice_setChannelVariableAsString(2, 0, 1, N/A)",
                                "voice_setChannelVariableAsString(2, 0, 2, N/A)",
                                "voice_setChannelVariableAsInt(2, 0, 9, 0)",
                                "voice_setChannelVariableAsInt(2, 0, 10, 0)",
                                "voice_flushChannelCreation(2, 0, null)",
                            }));
    EXPECT_EQ(engine->currentChannel[1], 0u);  // returned before the server answered
    EXPECT_TRUE(view.timerOn);
    fake.ReleaseHeld();
    Settle();
    EXPECT_EQ(fake.Count("voice_getChannelOfClient(2, 7)"), 1u);
    EXPECT_EQ(engine->currentChannel[1], made);
    EXPECT_EQ(engine->GetChannelID("124500", 1), made);
    EXPECT_EQ(engine->fx.talkers[1].Count(), 0);
    EXPECT_FALSE(view.timerOn);
    EXPECT_EQ(fake.Count("voice_flushChannelCreation"), 1u);
    EXPECT_EQ(fake.Count("voice_requestClientMove"), 0u);
}

TEST_F(EngineTest, StationThatLostTheRaceToMakeTheChannelMovesIntoIt) {
    // Another station made "124500" at the same moment: the server refused
    // ours and announced theirs, and we are still where we were.
    ConnectAll();
    fake.script.moveCreator = false;
    const VoiceChannelId made = fake.state.nextChannelId;
    engine->JoinNewChannel("124500", 1);
    Settle();
    EXPECT_EQ(engine->currentChannel[1], made);
    EXPECT_EQ(fake.Count("voice_requestClientMove"), 0u);  // the server's own move may still come
    TickAfter(200);
    EXPECT_EQ(fake.Count("voice_requestClientMove(2, 7, " + std::to_string(made)), 1u);
    VoiceChannelId where = 0;
    ASSERT_EQ(voice_getChannelOfClient(engine->handler[1], 7, &where), VOICE_OK);
    EXPECT_EQ(where, made);
}

TEST_F(EngineTest, ChannelNeverAnnouncedIsGivenUpAfterFiveSeconds) {
    ConnectAll();
    fake.script.announceCreatedChannels = false;
    engine->JoinNewChannel("124500", 1);
    Settle();
    TickAfter(4999);
    EXPECT_FALSE(LoggedLine("JoinNewChannel: GetChannelID loop timeout for 124500 on radio[1]"));
    TickAfter(1);
    EXPECT_EQ(engine->currentChannel[1], 0u);
    EXPECT_TRUE(LoggedLine("JoinNewChannel: GetChannelID loop timeout for 124500 on radio[1]"));
    // The next tuning to it asks again.
    engine->JoinNewChannel("124500", 1);
    EXPECT_EQ(fake.Count("voice_flushChannelCreation"), 2u);
}

TEST_F(EngineTest, FailedCreationIsLoggedAndStops) {
    ConnectAll();
    fake.script.results["voice_setChannelVariableAsInt"] = VOICE_ERR_INVALID_PROPERTY;
    engine->createChannel(0, "251000");
    EXPECT_EQ(fake.Count("voice_flushChannelCreation"), 0u);
    EXPECT_TRUE(LoggedLine("\nError creating channel: radio[0], chan: (251000), error: " +
                           std::to_string(VOICE_ERR_INVALID_PROPERTY) + "\n"));
}

TEST_F(EngineTest, DeletedChannelLeavesTheMapFirstNameFirst) {
    engine->SetChannelName(engine->handler[2], 9, "b-second");
    engine->SetChannelName(engine->handler[2], 9, "a-first");
    engine->SetChannelName(engine->handler[2], 8, "c-other");
    const VoiceHandlerId guard = engine->handler[2];
    fake.Emit([guard](const VoiceEvents& events) { events.onChannelDeleted(guard, 9, 3, "Ghost"); });
    EXPECT_EQ(engine->GetChannelID("a-first", 2), 0u);
    EXPECT_EQ(engine->GetChannelID("b-second", 2), 9u);
    EXPECT_EQ(engine->GetChannelID("c-other", 2), 8u);
    EXPECT_TRUE(LoggedLine("Channel ID 9 deleted by Ghost (3)"));
    EXPECT_TRUE(LoggedLine("CVoiceEngine::WipeChannelName removing Channel Map[2][a-first] - 9"));
}

TEST_F(EngineTest, ChannelEventsOfAnUnknownHandlerAreOnlyLogged) {
    engine->SetChannelName(77, 5, "251000");
    engine->ClearChannelName(77, 5);
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        EXPECT_TRUE(engine->channelMap[radio].empty());
    EXPECT_TRUE(LoggedLine("SetChannelName: can't map handlerID(77), but chanID was 5!"));
    EXPECT_TRUE(LoggedLine("ClearChannelName: can't map handlerID(77), but chanID was 5!"));
    EXPECT_EQ(engine->GetChannelID(nullptr, 0), 0u);
}
