/*
 * Each test gets a freshly initialised library whose callbacks go to the cleared EventLog, plus a
 * new identity; TearDown shuts the library down again. spawn and start open connections to
 * VoiceServer's ports. outcome, await and connected block on the log until the handler's events
 * show a result, so a connection has to be started before it is waited for. SoundServerTest adds
 * temporary sound folders, removed only after the library is shut down.
 */
#pragma once
// A test with the library started and a real server to connect to: the
// helpers every integration test needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "event_log.h"
#include "sound_check.h"
#include "voice_lib.h"
#include "voice_server.h"

// Unsigned, like the codes the calls are compared against, so EXPECT_EQ compares them without a
// signed/unsigned mismatch.
inline constexpr unsigned ok = VOICE_OK;
using Events = std::vector<RecordedEvent>;

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is emptied first so that events from an earlier test cannot satisfy this test's
        // waits.
        EventLog::instance().clear();
        // Being virtual lets a derived test hand the library other callbacks.
        const VoiceEvents events = eventRecord();
        ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), ok);
        // Every handler started through start shares this identity; a test can replace it to
        // appear as another user.
        identity_ = newIdentity();
    }
    void TearDown() override { EXPECT_EQ(voice_destroyClientLib(), ok); }
    // The events the library starts with.
    virtual VoiceEvents eventRecord() const { return EventLog::record(); }

    static std::string newIdentity() {
        char* text = nullptr;
        EXPECT_EQ(voice_createIdentity(&text), ok);
        // A null text gives an empty identity instead of a crash.
        std::string copy = text ? text : "";
        voice_freeMemory(text);
        return copy;
    }
    static VoiceHandlerId spawn() {
        VoiceHandlerId handler = 0;
        EXPECT_EQ(voice_spawnNewServerConnectionHandler(0, &handler), ok);
        return handler;
    }
    void start(VoiceHandlerId handler, const char* nick, unsigned portOffset = 0,
               const std::string& password = VoiceServer::password(), const char* host = "127.0.0.1") {
        ASSERT_EQ(voice_startConnection(handler, identity_.c_str(), host,
                                        VoiceServer::basePort() + portOffset, nick, nullptr, "", password.c_str()),
                  ok);
    }
    // Waits for status 4 (returns 0) or status 0 (returns its error).
    static long long outcome(VoiceHandlerId handler) {
        // -1 is what comes back should waitFor end without a matching event.
        long long result = -1;
        EventLog::instance().waitFor([&](const Events& events) {
            // The handler's first status 4 or 0 in the log decides the result, so the log must be
            // cleared before a handler is reused.
            for (const RecordedEvent& e : events) {
                if (e.handler != handler || e.kind != "ConnectStatusChanged") continue;
                if (e.a == VOICE_STATUS_ESTABLISHED || e.a == VOICE_STATUS_DISCONNECTED) {
                    // For status 0, b carries the error, for example 0x705 when no server answers.
                    result = e.a == VOICE_STATUS_ESTABLISHED ? 0 : static_cast<long long>(e.b);
                    return true;
                }
            }
            return false;
        });
        return result;
    }
    VoiceHandlerId connected(const char* nick, unsigned portOffset = 0) {
        const VoiceHandlerId handler = spawn();
        start(handler, nick, portOffset);
        // EXPECT rather than ASSERT, so the handler is still returned and the test goes on.
        EXPECT_EQ(outcome(handler), 0) << nick;
        return handler;
    }
    // Waits for an event of the handler matching check.
    static bool await(VoiceHandlerId handler, const std::function<bool(const RecordedEvent&)>& check) {
        // The whole log is searched each time, so an event logged before this call matches too.
        return EventLog::instance().waitFor([&](const Events& events) {
            return std::any_of(events.begin(), events.end(),
                               [&](const RecordedEvent& e) { return e.handler == handler && check(e); });
        });
    }
    static std::string channelName(VoiceHandlerId handler, VoiceChannelId channel) {
        char* name = nullptr;
        // A failed lookup and an empty name both give "", so tests compare against names that are
        // not empty.
        if (voice_getChannelVariableAsString(handler, channel, VOICE_CHANNEL_NAME, &name) != ok) return "";
        std::string copy = name;
        voice_freeMemory(name);
        return copy;
    }
    static unsigned createChannel(VoiceHandlerId handler, const char* name, int permanent, const char* returnCode) {
        // The braced list runs all six calls in order before any result is looked at. Settings
        // made on channel 0 are sent by the flush, and the first code that is not ok is returned.
        unsigned results[] = {
            voice_setChannelVariableAsString(handler, 0, VOICE_CHANNEL_NAME, name),
            voice_setChannelVariableAsString(handler, 0, VOICE_CHANNEL_TOPIC, "N/A"),
            voice_setChannelVariableAsString(handler, 0, VOICE_CHANNEL_DESCRIPTION, "N/A"),
            voice_setChannelVariableAsInt(handler, 0, VOICE_CHANNEL_PERMANENT, permanent),
            voice_setChannelVariableAsInt(handler, 0, VOICE_CHANNEL_SEMI_PERMANENT, 0),
            voice_flushChannelCreation(handler, 0, returnCode),
        };
        for (unsigned r : results) {
            if (r != ok) return r;
        }
        return ok;
    }

    std::string identity_;
};

// A connected client of a test and the folder of its file sound devices.
struct Radio {
    VoiceHandlerId handler = 0;
    VoiceClientId client = 0;
    std::string folder;
};

// A test whose clients have sound folders, removed when it ends.
class SoundServerTest : public ServerTest {
protected:
    // The library is shut down before its sound folders are removed.
    void TearDown() override {
        ServerTest::TearDown();
        for (const std::string& folder : folders_) std::filesystem::remove_all(folder);
    }
    // A client on the test server's port `portOffset`.
    Radio connectedRadio(const char* nick, unsigned portOffset) {
        Radio radio;
        radio.handler = connected(nick, portOffset);
        EXPECT_EQ(voice_getClientID(radio.handler, &radio.client), ok);
        radio.folder = soundFolder();
        return radio;
    }
    std::string soundFolder() {
        // Each call makes a new folder, kept until TearDown.
        folders_.push_back(soundcheck::makeTempFolder("zelm-voice"));
        return folders_.back();
    }

private:
    std::vector<std::string> folders_;
};
