#include "engine_fixture.h"

#include <cinttypes>

TEST_F(EngineTest, ConnectsTheThreeRadiosInTurn) {
    CopyLoginWord(settings.loginWord, "secret");
    settings.serverPort = 9987;
    fake.script.holdConnects = true;  // each radio comes up when the test says
    ASSERT_TRUE(engine->ConnectToHost("Speakers"));
    // One radio at a time: the next starts once the last has come up.
    EXPECT_EQ(fake.Count("voice_startConnection"), 1u);
    EXPECT_EQ(view.picture.status, "Connecting");
    EXPECT_TRUE(view.picture.busy);
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        fake.ReleaseHeld();
        Settle();
    }
    const std::vector<std::string> starts = {
        "voice_startConnection(1, 10.0.0.1, 9987, Viper-UHF, Zelm-Radio-Net-1secret)",
        "voice_startConnection(2, 10.0.0.1, 9988, Viper-VHF, Zelm-Radio-Net-1secret)",
        "voice_startConnection(3, 10.0.0.1, 9989, Viper-GRD, Zelm-Radio-Net-1secret)",
    };
    std::vector<std::string> made;
    for (const std::string& call : fake.Calls()) {
        if (call.rfind("voice_startConnection", 0) == 0)
            made.push_back(call);
    }
    EXPECT_EQ(made, starts);
    EXPECT_EQ(view.picture.status, "Connected");
    EXPECT_TRUE(view.Showed("lists off"));
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        EXPECT_TRUE(engine->RadioConnected(radio));
        EXPECT_EQ(engine->ownClientId[radio], 7);
        EXPECT_FALSE(engine->pushTalkPressed[radio]);  // pressed and released once
    }
    // Idle radios do not record: no transmit path takes the microphone's blocks.
    EXPECT_EQ(fake.Count("voice_activateCaptureDevice"), 0u);
    EXPECT_TRUE(LoggedLine("ConnectToHost: host: 10.0.0.1, nick: Viper"));
    EXPECT_TRUE(LoggedLine("\nRadio[2] - Toggled VAD off.\n"));
    for (const std::string& line : Logged())
        EXPECT_EQ(line.find("secret"), std::string::npos) << "the password was logged: " << line;
}

TEST_F(EngineTest, EachRadioGetsTheVoiceTransportBeforeItConnects) {
    for (const bool udp : {true, false}) {
        fake.ClearCalls();
        settings.voiceOverUdp = udp;
        ASSERT_TRUE(engine->ConnectToHost(""));
        Settle();
        const std::string wanted = std::string(", voice_transport, ") + (udp ? "auto" : "tcp") + ")";
        int sets = 0, starts = 0;
        for (const std::string& call : fake.Calls()) {
            if (call.rfind("voice_setConnectionConfigValue", 0) == 0) {
                ++sets;
                EXPECT_NE(call.find(wanted), std::string::npos) << call;
            }
            if (call.rfind("voice_startConnection", 0) == 0) {
                ++starts;
                EXPECT_EQ(sets, starts) << "set before each start";
            }
        }
        EXPECT_EQ(sets, RADIO_COUNT);
        engine->Disconnect();
    }
}

TEST_F(EngineTest, LongNicknameStillGetsItsSuffix) {
    CopyLoginText(settings.loginNick, std::string(100, 'n'));
    ASSERT_TRUE(engine->ConnectToHost(""));
    EXPECT_EQ(fake.Count("voice_startConnection(1, 10.0.0.1, 9987, " + std::string(63, 'n') + "-UHF"), 1u);
}

TEST_F(EngineTest, ServerThatNeverAnswersTimesOutAfterTwentySecondsAndIsStopped) {
    fake.script.connectStatuses = {1};
    EXPECT_TRUE(engine->ConnectToHost(""));
    Settle();
    EXPECT_TRUE(view.timerOn);
    TickAfter(19000);
    EXPECT_EQ(fake.Count("voice_stopConnection"), 0u);
    EXPECT_EQ(view.picture.status, "Connecting");
    TickAfter(1000);
    EXPECT_TRUE(LoggedLine("ConnectToServer: 20 sec timeout waiting for server to respond for radio[0]"));
    EXPECT_TRUE(LoggedLine("ConnectToHost: Error connecting UHF"));
    EXPECT_EQ(fake.Count("voice_startConnection"), 1u);  // VHF and GUARD are not tried
    // Given up means stopped: a late answer cannot connect the radio behind the window's back.
    EXPECT_EQ(fake.Count("voice_stopConnection(1"), 1u);
    EXPECT_FALSE(engine->RadioConnected(0));
    EXPECT_EQ(view.picture.status, "No answer from the server");
    EXPECT_TRUE(view.Showed("error box No answer from the server"));
    EXPECT_FALSE(view.picture.busy);  // a first connect is not retried by itself
}

TEST_F(EngineTest, RefusedStartStopsTheConnectAndLogsTheLibraryText) {
    fake.script.results["voice_startConnection"] = VOICE_ERR_CANNOT_CONNECT;
    EXPECT_FALSE(engine->ConnectToHost(""));
    EXPECT_TRUE(LoggedLine("ConnectToServer: radio[0] Error starting connection: error 1797"));
}

TEST_F(EngineTest, AConnectWhoseServerCannotBeCheckedIsRefused) {
    fake.script.results["voice_expectServerFingerprint"] = VOICE_ERR_INVALID_HANDLER;
    EXPECT_FALSE(engine->ConnectToHost(""));
    EXPECT_EQ(fake.Count("voice_startConnection"), 0u) << "the code word goes to no unchecked server";
    EXPECT_TRUE(LoggedLine("ConnectToServer: radio[0] not connecting: cannot check the server's certificate"));
    EXPECT_FALSE(engine->RadioConnected(0));
}

TEST_F(EngineTest, NoServerEndsTheWaitAndShowsTheMessage) {
    fake.script.connectStatuses = {1, 0};
    fake.script.connectError = VOICE_ERR_CANNOT_CONNECT;
    EXPECT_TRUE(engine->ConnectToHost(""));
    Settle();
    EXPECT_TRUE(view.Showed("error box Looks like there is no server running or there are connection "
                            "problems, try again maybe!\nstatus: 0, error: 0x00000705, on ConID[1]"));
    EXPECT_EQ(view.picture.status, "Server unreachable");
    EXPECT_TRUE(LoggedLine("Looks like there is no server running, try again maybe!"));
}

TEST_F(EngineTest, ConnectionStatusTable) {
    struct Case {
        int radio, status;
        bool connectedAfter;
        const char* line;  // besides the first line every status logs
    } cases[] = {
        {0, 1, false, "SetConnectionStatus: UHF initiating connection to server side"},
        {1, 2, false, nullptr},
        {2, 3, false, "SetConnectionStatus: GUARD connected and visible server side"},
        {0, 4, true, "SetConnectionStatus: UHF established, startup for VHF"},
        {1, 4, true, "SetConnectionStatus: VHF established, startup for GUARD"},
        {2, 4, true, "SetConnectionStatus: GUARD established; now fully connected"},
        {1, 7, true, nullptr},
        {1, 0, false, "SetConnectionStatus: VHF disconnect status registered"},
    };
    for (const Case& c : cases) {
        ClearLog();
        const VoiceHandlerId id = engine->handler[c.radio];
        engine->SetConnectionStatus(c.status, id, 0);
        SCOPED_TRACE(std::to_string(c.radio) + "/" + std::to_string(c.status));
        EXPECT_EQ(engine->RadioConnected(c.radio), c.connectedAfter);
        std::vector<std::string> expected = {"SetConnectionStatus: handleID(" + std::to_string(id) + ") status(" +
                                             std::to_string(c.status) + ") theRadio(" + std::to_string(c.radio) +
                                             ")"};
        if (c.line)
            expected.push_back(c.line);
        std::vector<std::string> logged;  // the radio's state object logs its own moves
        for (const std::string& line : Logged()) {
            if (line.rfind("RadioLink:", 0) != 0)
                logged.push_back(line);
        }
        EXPECT_EQ(logged, expected);
    }
}

TEST_F(EngineTest, StatusOfAnUnknownHandlerChangesNothing) {
    engine->SetConnectionStatus(4, engine->handler[1], 0);
    engine->SetConnectionStatus(4, 99, 0);
    EXPECT_FALSE(engine->RadioConnected(0));
    ClearLog();
    engine->SetConnectionStatus(0, 99, 0);
    EXPECT_TRUE(engine->RadioConnected(1));
    EXPECT_EQ(Logged(), (std::vector<std::string>{
                            "SetConnectionStatus: handleID(99) status(0) theRadio(-1)",
                            "SetConnectionStatus: map handler error for ID(99) - returned -1",
                            "SetConnectionStatus: for invalid handle id(99), UHF handle 1 is not connected either",
                            "SetConnectionStatus: for invalid handle id(99), GUARD handle 3 is not connected either",
                        }));
}

TEST_F(EngineTest, DisconnectStopsEveryRadioAndForgetsTheirState) {
    ConnectAll();
    const VoiceHandlerId kept[RADIO_COUNT] = {engine->handler[0], engine->handler[1], engine->handler[2]};
    engine->Disconnect();
    EXPECT_EQ(fake.Count("voice_stopConnection"), 3u);
    EXPECT_EQ(view.shown, (std::vector<std::string>{"lists on", "status No connection", "volume 0 0.0",
                                                    "volume 1 0.0", "intercom 0.0"}));
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        EXPECT_FALSE(engine->RadioConnected(radio));
        EXPECT_EQ(engine->handler[radio], kept[radio]);  // kept with its devices for the next connect
        EXPECT_TRUE(engine->channelMap[radio].empty());
    }
    EXPECT_TRUE(LoggedLine("Disconnect: GUARD disconnected"));
}

TEST_F(EngineTest, DisconnectWithoutAConnectionStillResetsAndEnablesTheLists) {
    engine->radioVolume[1] = 0;
    EXPECT_EQ(engine->Disconnect(), 0u);
    EXPECT_EQ(fake.Count("voice_stopConnection"), 0u);
    EXPECT_EQ(engine->radioVolume[1], VOLUME_0DB);
    // The window shows the volume the engine went back to.
    EXPECT_EQ(view.shown, (std::vector<std::string>{"lists on", "status No connection", "volume 0 0.0",
                                                    "volume 1 0.0", "intercom 0.0"}));
}

TEST_F(EngineTest, DisconnectWhoseStopIsRefusedSaysSo) {
    ConnectAll();
    fake.script.results["voice_stopConnection"] = VOICE_ERR_INTERNAL;
    EXPECT_EQ(engine->Disconnect(), 1u);
    EXPECT_TRUE(LoggedLine("Error stopping Radio[0] connection: " + std::to_string(VOICE_ERR_INTERNAL)));
}

TEST_F(EngineTest, ShutdownDisconnectsWhateverIsConnected) {
    // VHF connected alone is stopped too.
    fake.SetStatus(engine->handler[1], 4);
    engine->SetConnectionStatus(4, engine->handler[1], 0);
    engine->ShutdownEngine();
    EXPECT_EQ(fake.Count("voice_stopConnection"), 1u);
    EXPECT_EQ(fake.Count("voice_destroyServerConnectionHandler"), 3u);
    EXPECT_EQ(fake.Count("voice_destroyClientLib"), 1u);
    engine->ShutdownEngine();  // a second time does nothing
    EXPECT_EQ(fake.Count("voice_destroyClientLib"), 1u);
}

// The library answers "nothing to change" when transmit was off already:
// that is a success, not an error in the log.
TEST_F(EngineTest, NothingToChangeInTheOwnClientIsNoError) {
    fake.script.results["voice_flushClientSelfUpdates"] = VOICE_OK_NO_CHANGE;
    ConnectAll();
    for (const std::string& line : Logged())
        EXPECT_EQ(line.find("Error flushing updates"), std::string::npos) << line;
    EXPECT_TRUE(LoggedLine("ConnectToServer: successful return from voice_flushClientSelfUpdates"));
}

// A stop is an event: Disconnect asks and returns, and a connect that
// follows at once waits for the last connection's end before it starts the
// next one on that handler.
TEST_F(EngineTest, DisconnectDoesNotWaitAndAConnectAfterItWaitsForTheEnd) {
    ConnectAll();
    fake.script.holdStopEnds = true;
    EXPECT_EQ(engine->Disconnect(), 0u);
    EXPECT_EQ(fake.Count("voice_getConnectionStatus"), 3u);  // one look each, no polling
    EXPECT_EQ(view.picture.status, "No connection");
    EXPECT_TRUE(engine->ConnectToHost(""));
    Settle();
    EXPECT_EQ(fake.Count("voice_startConnection"), 0u);  // the stops' ends have not come yet
    EXPECT_EQ(view.picture.status, "Connecting");
    EXPECT_TRUE(view.picture.busy);
    fake.ReleaseHeld();
    Settle();
    EXPECT_EQ(fake.Count("voice_startConnection"), 3u);
    EXPECT_TRUE(AllConnected());
    EXPECT_EQ(view.picture.status, "Connected");
    EXPECT_TRUE(LoggedLine("ConnectToServer: radio[0] waits for the end of its last connection"));
}

// The simulator's login change on a busy machine: UHF's connection ended by
// itself and the library has stored its status 0, but its event comes only
// after the next connect has begun. That old end is not the new connect's.
TEST_F(EngineTest, AnOldEndArrivingAfterTheNextConnectBeganIsIgnored) {
    ConnectAll();
    const VoiceHandlerId uhf = engine->handler[0];
    const unsigned ended = fake.Connections(uhf);
    fake.SetStatus(uhf, 0);
    engine->Disconnect();
    fake.Drain();  // VHF's and GUARD's stops end
    fake.script.connectStatuses = {};  // the new connect's statuses come below, after the old end
    ASSERT_TRUE(engine->ConnectToHost(""));
    ASSERT_EQ(fake.Count("voice_startConnection(1"), 1u);
    fake.Emit([uhf, ended](const VoiceEvents& events) {
        FakeVoiceLib::Report(events, uhf, ended, 0, VOICE_ERR_CONNECTION_LOST);
    });
    Settle();
    fake.script.connectStatuses = {1, 2, 3, 4};
    for (int status : {1, 2, 3, 4})
        fake.EmitStatus(uhf, status);
    Settle();
    EXPECT_TRUE(AllConnected());
    EXPECT_FALSE(engine->ConnectFailedLately());
    // What coming up does: transmit off, voice detection off, own client id, GUARD tuned.
    EXPECT_EQ(fake.Count("voice_setPreProcessorConfigValue(1, vad, false)"), 1u);
    EXPECT_EQ(engine->ownClientId[0], 7);
    EXPECT_NE(engine->currentChannel[2], 0u);
    EXPECT_TRUE(LoggedLine("ConnectToHost: all radios connected"));
}
