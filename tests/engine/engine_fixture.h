#pragma once
// An engine on the scripted fake library, with a recording view and the
// log lines it wrote.

#include "settings/client_settings.h"
#include "engine/engine_view.h"
#include "engine/voice_engine.h"
#include "fake_voice_lib.h"
#include "simlink/morvane4.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <wx/log.h>

// Keeps every message logged while it is the active target.
class LogCapture : public wxLog {
public:
    std::vector<std::string> lines;

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
        lines.push_back(message.utf8_string());
    }
};

class RecordingView : public EngineView {
public:
    std::vector<std::string> shown;

    ConnectionPicture picture;  // the last one shown
    std::atomic<int> connectionChanges{0};  // from the library's threads
    bool timerOn = false;

    void ShowConnection(const ConnectionPicture& shownPicture) override {
        picture = shownPicture;
        shown.push_back("status " + picture.status);
    }
    void ConnectionChanged() override { ++connectionChanges; }
    void RunConnectionTimer(bool on) override { timerOn = on; }
    bool Showed(const std::string& line) const { return std::find(shown.begin(), shown.end(), line) != shown.end(); }
    void ShowRadioVolume(int radio, const char* text) override {
        shown.push_back("volume " + std::to_string(radio) + " " + text);
    }
    void ShowIntercomVolume(const char* text) override { shown.push_back(std::string("intercom ") + text); }
    void EnableDeviceLists(bool on) override { shown.push_back(on ? "lists on" : "lists off"); }
    void ShowErrorMessage(const char* text) override { shown.push_back(std::string("error box ") + text); }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.Reset();
        previous_ = wxLog::SetActiveTarget(&log);
        CopyLoginText(settings.loginNick, "Viper");
        CopyLoginText(settings.loginServer, "10.0.0.1");
        engine = std::make_unique<CVoiceEngine>(settings, view, link);
        // A clock that moves only when a test moves it, and no random spread.
        engine->nowMs = [this] { return clockMs; };
        engine->randomSpread = [] { return 0.0; };
        // Servers met are remembered in a file of the test's own.
        knownServersPath = ::testing::TempDir() + "known-servers-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::remove(knownServersPath.c_str());
        engine->knownServers = KnownServers(knownServersPath);
        fake.ClearCalls();
        ClearLog();  // what construction said (sound files not found here) is not the tests' business
    }

    void TearDown() override {
        engine.reset();
        std::remove(knownServersPath.c_str());
        fake.Drain();
        wxLog::SetActiveTarget(previous_);
    }

    // Lines logged so far, those of other threads included.
    const std::vector<std::string>& Logged() {
        wxLog::FlushActive();
        return log.lines;
    }

    // Forgets the lines so far, those still on their way from other threads too.
    void ClearLog() {
        wxLog::FlushActive();
        log.lines.clear();
    }

    bool LoggedLine(const std::string& line) {
        const auto& lines = Logged();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Lets the library's events arrive and the GUI thread follow them, as
    // the window's CallAfter does, until nothing more happens.
    void Settle() {
        for (;;) {
            fake.Drain();
            const int changes = view.connectionChanges;
            if (changes == followed_)
                return;
            followed_ = changes;
            engine->FollowConnections();
        }
    }

    // The window's timer: one tick after `ms`, and what follows from it.
    void TickAfter(int64_t ms) {
        clockMs += ms;
        engine->Tick();
        Settle();
    }

    bool AllConnected() const {
        return engine->RadioConnected(0) && engine->RadioConnected(1) && engine->RadioConnected(2);
    }

    // Connects all three radios with the fake's default answers.
    void ConnectAll() {
        ASSERT_TRUE(engine->ConnectToHost("Speakers"));
        Settle();
        ASSERT_TRUE(AllConnected());
        fake.ClearCalls();
        view.shown.clear();
    }

    FakeVoiceLib& fake = FakeVoiceLib::Get();
    LogCapture log;
    ClientSettings settings;
    simlink::Morvane4 link;  // no simulator: nobody is found
    RecordingView view;
    std::unique_ptr<CVoiceEngine> engine;
    int64_t clockMs = 1000000;
    std::string knownServersPath;

private:
    wxLog* previous_ = nullptr;
    int followed_ = 0;
};
