/*
 * Tests of how CVoiceEngine finds, opens, switches and reports sound devices, run against the
 * FakeVoiceLib singleton, which records each library call as a text line that Count matches, and a
 * RecordingView that records what the window was told. Most tests use the EngineTest fixture. The
 * EngineDevices and EngineIdentity tests build their own engine after Reset, so the script (device
 * lists, identity, forced results) is in place before the constructor opens devices. A forced
 * result in script.results stays until it is erased or cleared, so each test sets it just before
 * the step it should break.
 */
#include "log/log_file.h"
#include "engine_fixture.h"

#include <cstring>
#include <fstream>
#include <sstream>

// Lookup is case sensitive: a miss returns nullptr and sets the index to -1, while a hit returns
// the name and its list position.
TEST_F(EngineTest, DevicesAreFoundByExactNameTheLastOfEqualNames) {
    int index = 0;
    EXPECT_STREQ(engine->FindPlaybackDevice("Headset", index), "Headset");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(engine->FindPlaybackDevice("headset", index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(engine->selectedPlaybackIndex, 0);  // "Speakers" is the default
    EXPECT_EQ(engine->defaultCaptureIndex, 0);
}

// Reset comes before the engine is built so its constructor reads this capture list. The two "USB"
// entries differ only by id, and the default names a device the list lacks.
TEST(EngineDevices, DuplicateNamesAndAMissingDefault) {
    FakeVoiceLib& fake = FakeVoiceLib::Get();
    fake.Reset();
    fake.script.captureDevices = {{"USB", "a"}, {"USB", "b"}};
    fake.script.defaultCapture = "Gone";
    ClientSettings settings;
    RecordingView view;
    simlink::Morvane4 link;
    CVoiceEngine engine(settings, view, link);
    int index = 0;
    EXPECT_STREQ(engine.FindCaptureDevice("USB", index), "USB");
    EXPECT_EQ(index, 1);
    // Index 1 gives id "b", so the later of the equal names wins.
    EXPECT_STREQ(engine.CaptureDevice(index)->id, "b");
    // A default name missing from the list leaves both the default and the selected index at -1.
    EXPECT_EQ(engine.defaultCaptureIndex, -1);
    EXPECT_EQ(engine.selectedCaptureIndex, -1);
}

// The settings file's sound-server=pulse: the library's pulse mode instead
// of its default one, for every radio and both directions, or nothing
// changed when the library does not offer it.
TEST_F(EngineTest, AnotherSoundModeReopensEveryRadioInItOrChangesNothing) {
    // With the playback list refused, the mode is unusable: UseSoundMode returns false, closes
    // nothing and keeps selection 0.
    fake.script.results["voice_getPlaybackDeviceList"] = VOICE_ERR_INVALID_MODE;
    EXPECT_FALSE(engine->UseSoundMode("PulseAudio"));
    EXPECT_EQ(fake.Count("voice_closePlaybackDevice"), 0u);
    EXPECT_EQ(engine->selectedPlaybackIndex, 0);

    // Once the list succeeds, each direction is closed three times (once per radio) and reopened
    // in the mode with a null device, meaning that mode's default.
    fake.script.results.erase("voice_getPlaybackDeviceList");
    ASSERT_TRUE(engine->UseSoundMode("PulseAudio"));
    EXPECT_EQ(fake.Count("voice_closeCaptureDevice"), 3u);
    EXPECT_EQ(fake.Count("voice_closePlaybackDevice"), 3u);
    for (const char* opened : {"voice_openCaptureDevice(3, PulseAudio, null)", "voice_openPlaybackDevice(3, PulseAudio, null)"})
        EXPECT_EQ(fake.Count(opened), 1u) << opened;
    EXPECT_EQ(fake.Count("voice_getCaptureDeviceList(PulseAudio)"), 1u);
    EXPECT_EQ(fake.Count("voice_getDefaultPlaybackDevice(PulseAudio)"), 1u);
    EXPECT_EQ(engine->selectedPlaybackIndex, 0) << "the mode's default device is chosen";
    // Asking again for the current mode returns true without reopening, so the close count stays
    // at 3.
    EXPECT_TRUE(engine->UseSoundMode("PulseAudio")) << "already in it";
    EXPECT_EQ(fake.Count("voice_closePlaybackDevice"), 3u) << "nothing reopened";
}

// Only the capture id is given here; the call text shows a null playback id recorded as "null",
// and no handler is spawned.
TEST_F(EngineTest, DeviceChangeClosesAndReopensEveryRadio) {
    engine->CloseDevices();
    engine->OpenDevices("hw:1", nullptr);
    EXPECT_EQ(fake.Count("voice_closeCaptureDevice"), 3u);
    EXPECT_EQ(fake.Count("voice_closePlaybackDevice"), 3u);
    EXPECT_EQ(fake.Count("voice_openCaptureDevice(3, fake-capture, hw:1)"), 1u);
    EXPECT_EQ(fake.Count("voice_openPlaybackDevice(3, fake-playback, null)"), 1u);
    EXPECT_EQ(fake.Count("voice_spawnNewServerConnectionHandler"), 0u);  // the handlers stay
}

// Wherever the devices come from, every handler the engine ever uses plays
// and captures there, across any number of connects, and no more than three
// handlers live at any time.
TEST(EngineDevices, TheChosenDevicesHoldAcrossConnectAndDisconnect) {
    const struct {
        const char* from;
        const char* capture;   // chosen id, null for the default
        const char* playback;
        bool lateHandlers;     // none could be made at start: made at the connect
    } cases[] = {
        {"default", nullptr, nullptr, false},
        {"list or settings", "hw:1", "hw:1", false},
        {"list or settings, handlers made at the connect", "hw:1", "hw:1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        FakeVoiceLib& fake = FakeVoiceLib::Get();
        fake.Reset();
        // With every spawn failing at construction the engine starts without handlers, and the
        // cleared results let the first connect make them.
        if (c.lateHandlers)
            fake.script.results["voice_spawnNewServerConnectionHandler"] = VOICE_ERR_INTERNAL;
        ClientSettings settings;
        CopyLoginText(settings.loginServer, "10.0.0.1");
        CopyLoginText(settings.loginNick, "Viper");
        settings.connectionLimit = 0;
        RecordingView view;
        simlink::Morvane4 link;
        {
            // wxLogNull keeps the engine's log output quiet for its whole lifetime in this block.
            wxLogNull quiet;
            CVoiceEngine engine(settings, view, link);
            if (c.capture) {
                engine.CloseDevices();
                engine.OpenDevices(c.capture, c.playback);
            }
            fake.script.results.clear();
            // Capture and playback ids are equal in every case, so one expected string checks both
            // directions.
            const std::string chosen = c.playback ? c.playback : "null";
            for (int round = 0; round < 6; ++round) {
                ASSERT_TRUE(engine.ConnectToHost(""));
                // Every event delivered before the count is read, as the
                // window's CallAfter would see them.
                for (int followed = -1;;) {
                    fake.Drain();
                    // followed starts at -1, so FollowConnections runs at least once; the loop
                    // ends when a drain brings no new connectionChanges.
                    if (followed == view.connectionChanges)
                        break;
                    followed = view.connectionChanges;
                    engine.FollowConnections();
                }
                ASSERT_TRUE(engine.AnyRadioConnected());
                ASSERT_TRUE(engine.RadioConnected(0) && engine.RadioConnected(1) && engine.RadioConnected(2));
                engine.Disconnect();
                // nextHandler minus one counts the handlers spawned, so after any round spawned
                // minus destroyed must still be three.
                const size_t made = fake.state.nextHandler - 1;  // handlers spawned so far
                const size_t live = made - fake.Count("voice_destroyServerConnectionHandler");
                EXPECT_EQ(live, 3u) << "round " << round;
                for (int radio = 0; radio < RADIO_COUNT; ++radio) {
                    EXPECT_EQ(fake.state.playbackOf[engine.handler[radio]], chosen) << radio;
                    EXPECT_EQ(fake.state.captureOf[engine.handler[radio]], chosen) << radio;
                }
            }
        }
        // After the engine's scope ends, every handler ever spawned has been destroyed.
        EXPECT_EQ(fake.state.nextHandler - 1, fake.Count("voice_destroyServerConnectionHandler"));
    }
}

// Radio 2 records on handler 3 while it transmits. After the devices reopen, the release and the
// next press must activate the new capture once; ClearCalls makes that count start at the second
// press.
TEST_F(EngineTest, ReopenedCaptureIsActivatedAgainByTheNextTransmit) {
    // GUARD records while it transmits; devices chosen meanwhile (the
    // "capture" setting with "connect") reopen its capture inactive.
    ConnectAll();
    engine->PushTalk(true, 2);
    engine->CloseDevices();
    engine->OpenDevices("hw:1", nullptr);
    engine->PushTalk(false, 2);
    fake.ClearCalls();
    engine->PushTalk(true, 2);
    EXPECT_EQ(fake.Count("voice_activateCaptureDevice(3)"), 1u);
}

// An identity of 1023 characters is kept whole, while 1024 leaves it empty, logs the bufsize
// message and opens no capture device.
TEST(EngineIdentity, FitsItsBufferOrIsRefused) {
    struct Case {
        size_t length;
        bool kept;
    } cases[] = {{1023, true}, {1024, false}};
    for (const Case& c : cases) {
        FakeVoiceLib& fake = FakeVoiceLib::Get();
        fake.Reset();
        fake.script.identity = std::string(c.length, 'k');
        ClientSettings settings;
        RecordingView view;
        simlink::Morvane4 link;
        LogCapture log;
        // The previous wx target is restored only after the engine is destroyed, so anything the
        // engine logs up to then lands in this capture.
        wxLog* previous = wxLog::SetActiveTarget(&log);
        {
            CVoiceEngine engine(settings, view, link);
            EXPECT_EQ(std::strlen(engine.identity), c.kept ? c.length : 0u);
            // Refused: nothing after the identity is set up.
            EXPECT_EQ(fake.Count("voice_openCaptureDevice"), c.kept ? 3u : 0u);
        }
        wxLog::SetActiveTarget(previous);
        EXPECT_EQ(std::find(log.lines.begin(), log.lines.end(), "Not enough bufsize for identity string") !=
                      log.lines.end(),
                  !c.kept);
    }
}

// Only messages for handler 0 at warning or error level reach the log file. Info level and
// messages for a connection handler (1) are left out.
TEST_F(EngineTest, TheSoundDevicesTroublesGoToTheLogFile) {
    const std::string path = ::testing::TempDir() + "sound-devices-log.txt";
    ASSERT_TRUE(LogFileTarget::Instance().Open(path));
    const struct {
        int level;
        VoiceHandlerId handler;  // 0: the library's sound devices
        const char* text;
        bool logged;
    } cases[] = {
        {VOICE_LOG_WARNING, 0, "sound device \"usb\" is gone: the radios use the default device", true},
        {VOICE_LOG_ERROR, 0, "the radios have no sound device: Connection terminated", true},
        {VOICE_LOG_INFO, 0, "file capture in /tmp is silent: no such file", false},
        {VOICE_LOG_WARNING, 1, "connection ended: kicked", false},
    };
    for (const auto& c : cases)
        fake.Emit([&](const VoiceEvents& events) { events.onLibraryLogMessage(c.text, c.level, c.handler); });
    // Closing the file before reading it makes everything written available to the read below.
    LogFileTarget::Instance().Close();
    std::ifstream in(path);
    std::stringstream written;
    written << in.rdbuf();
    for (const auto& c : cases)
        EXPECT_EQ(written.str().find(std::string("onLibraryLogMessage: ") + c.text) != std::string::npos, c.logged)
            << c.text;
    // The temporary file is removed so later runs start without it.
    std::remove(path.c_str());
}

// A capture device that fails to open still leaves playback opened on all three radios, and
// SoundWorks stays true. The log shows the library's code 526 twice, raw and as its text.
TEST_F(EngineTest, WithoutAMicrophoneTheRadiosStillHear) {
    fake.script.results["voice_openCaptureDevice"] = VOICE_ERR_NO_DEVICE;
    engine->CloseDevices();
    engine->OpenDevices(nullptr, nullptr);
    EXPECT_EQ(fake.Count("voice_openPlaybackDevice"), 3u);
    EXPECT_TRUE(engine->SoundWorks());
    // The code, and what it means.
    EXPECT_TRUE(LoggedLine("Error opening capture device: 526 (error 526)"));
}

TEST_F(EngineTest, TheWindowAndTheLogSayWhileNoSoundDeviceWorks) {
    ConnectAll();
    const int before = view.connectionChanges;
    // The sound status event only increments connectionChanges; the window's status changes after
    // FollowConnections runs.
    fake.Emit([](const VoiceEvents& events) { events.onSoundStatusChanged(0); });
    EXPECT_EQ(view.connectionChanges, before + 1);  // the library thread only asks the window to act
    engine->FollowConnections();
    EXPECT_EQ(view.picture.status, "Connected, no sound device");
    EXPECT_TRUE(LoggedLine("FollowConnections: no sound device works"));

    fake.Emit([](const VoiceEvents& events) { events.onSoundStatusChanged(1); });
    engine->FollowConnections();
    EXPECT_EQ(view.picture.status, "Connected");
    EXPECT_TRUE(LoggedLine("FollowConnections: sound works again"));

    // A playback device that does not open is no working sound either.
    fake.script.results["voice_openPlaybackDevice"] = VOICE_ERR_NO_DEVICE;
    // A playback device failing to open makes SoundWorks false even though no status event
    // arrived.
    engine->CloseDevices();
    engine->OpenDevices(nullptr, nullptr);
    EXPECT_FALSE(engine->SoundWorks());
}
