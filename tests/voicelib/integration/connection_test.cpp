// The library against a real mumble-server over TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "event_log.h"
#include "server_fixture.h"
#include "voice_lib.h"
#include "voice_server.h"

// The four statuses must arrive in order, the root channel must be announced before status 4, and
// every callback must run off the test's thread.
TEST_F(ServerTest, ConnectReportsStatusesInOrderWithChannelsBeforeEstablished) {
    const VoiceHandlerId handler = connected("Viper-UHF");
    const Events events = EventLog::instance().of(handler);
    EXPECT_EQ(statusesOf(events), (std::vector<int>{1, 2, 3, 4}));
    const auto firstChannel = std::find_if(events.begin(), events.end(),
                                           [](const RecordedEvent& e) { return e.kind == "NewChannelEvent"; });
    const auto established = std::find_if(events.begin(), events.end(), [](const RecordedEvent& e) {
        return e.kind == "ConnectStatusChanged" && e.a == VOICE_STATUS_ESTABLISHED;
    });
    ASSERT_NE(firstChannel, events.end());
    // Both positions are counted from the start of the log. The first channel must come before
    // status 4; established is end() only if the status check above has already failed.
    EXPECT_LT(firstChannel - events.begin(), established - events.begin());
    // For a NewChannelEvent, a holds the channel and b its parent, so the root is channel 1 under
    // parent 0.
    EXPECT_EQ(firstChannel->a, 1u) << "the root channel comes first";
    EXPECT_EQ(firstChannel->b, 0u);
    EXPECT_EQ(channelName(handler, 1), "Root");
    // Callbacks are recorded with the thread they ran on; none may be the thread that called the
    // library.
    for (const RecordedEvent& e : events) {
        EXPECT_NE(e.thread, std::this_thread::get_id()) << e.kind << " ran on the caller's thread";
    }
    // The library's log must show the server certificate's SHA-256 fingerprint while connecting.
    const bool fingerprintLogged = std::any_of(events.begin(), events.end(), [](const RecordedEvent& e) {
        return e.kind == "LibraryLogMessage" && e.text.find("SHA-256") != std::string::npos;
    });
    EXPECT_TRUE(fingerprintLogged);
    VoiceClientId own = 0;
    ASSERT_EQ(voice_getClientID(handler, &own), ok);
    char* nick = nullptr;
    ASSERT_EQ(voice_getClientVariableAsString(handler, own, VOICE_CLIENT_NICKNAME, &nick), ok);
    EXPECT_STREQ(nick, "Viper-UHF");
    // Strings the library hands out are given back with voice_freeMemory.
    voice_freeMemory(nick);
}

TEST_F(ServerTest, StopReportsStatusZeroWithoutError) {
    const VoiceHandlerId handler = connected("Viper-UHF");
    VoiceClientId own = 0;
    ASSERT_EQ(voice_getClientID(handler, &own), ok);
    ASSERT_EQ(voice_stopConnection(handler, "leaving"), ok);
    EXPECT_EQ(EventLog::instance().waitForStatus(handler, VOICE_STATUS_DISCONNECTED), 0);
    int status = -1;
    ASSERT_EQ(voice_getConnectionStatus(handler, &status), ok);
    EXPECT_EQ(status, VOICE_STATUS_DISCONNECTED);
    char* name = nullptr;
    // After a stop, the handler's own client id no longer resolves to a client.
    EXPECT_EQ(voice_getClientVariableAsString(handler, own, VOICE_CLIENT_NICKNAME, &name),
              static_cast<unsigned>(VOICE_ERR_INVALID_CLIENT))
        << "a stopped connection forgets the server's clients";
    EXPECT_EQ(voice_getClientID(handler, &own), static_cast<unsigned>(VOICE_ERR_NOT_CONNECTED));
    // The handler can connect again.
    start(handler, "Viper-UHF");
    EXPECT_EQ(outcome(handler), 0);
}

TEST_F(ServerTest, TheExpectedCertificateIsKnownInAnyCaseAndAnotherIsRefused) {
    const VoiceHandlerId first = connected("Viper-UHF");
    char* text = nullptr;
    ASSERT_EQ(voice_getServerFingerprint(first, &text), ok);
    const std::string shown = text;
    voice_freeMemory(text);
    std::string lower = shown, other = shown;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The lowered copy differs only if the shown fingerprint has capital letters, which is what
    // makes the case check mean something.
    ASSERT_NE(lower, shown) << "a fingerprint has letters";
    // Swapping the first character between '0' and '1' gives a fingerprint that cannot match;
    // "A3…" becomes "03…".
    other[0] = other[0] == '0' ? '1' : '0';
    const struct {
        const char* nick;
        std::string expected;
        long long outcome;
    } cases[] = {{"Cobra-UHF", lower, 0}, {"Mamba-UHF", other, VOICE_ERR_SERVER_CHANGED}};
    for (const auto& c : cases) {
        const VoiceHandlerId handler = spawn();
        // The expected fingerprint is set on the fresh handler before its connection starts.
        ASSERT_EQ(voice_expectServerFingerprint(handler, c.expected.c_str()), ok);
        start(handler, c.nick);
        EXPECT_EQ(outcome(handler), c.outcome) << c.expected;
    }
}

TEST_F(ServerTest, LoginRefusalsCarryTheirOwnCode) {
    const VoiceHandlerId first = connected("Cobra-UHF");
    const VoiceHandlerId wrongPassword = spawn();
    // Appending "x" makes the password wrong while keeping the rest of it.
    start(wrongPassword, "Mamba-UHF", 0, VoiceServer::password() + "x");
    EXPECT_EQ(outcome(wrongPassword), VOICE_ERR_WRONG_PASSWORD);
    // The same name from another address and identity is somebody else.
    // (From the same address Mumble takes it for a reconnect and drops the
    // older connection.)
    identity_ = newIdentity();
    const VoiceHandlerId sameName = spawn();
    // The new identity from ::1 is a different client under the name Cobra-UHF already uses, so
    // the server refuses it.
    start(sameName, "Cobra-UHF", 0, VoiceServer::password(), "::1");
    EXPECT_EQ(outcome(sameName), VOICE_ERR_NAME_IN_USE);
    int status = -1;
    ASSERT_EQ(voice_getConnectionStatus(first, &status), ok);
    // The refused login must leave the first Cobra-UHF connection established.
    EXPECT_EQ(status, VOICE_STATUS_ESTABLISHED);
}

TEST_F(ServerTest, NoServerIsReportedAs0x705WithinFiveSeconds) {
    // freePort gives a port that nothing listens on, so the connect attempt can only fail.
    const unsigned closedPort = freePort();
    ASSERT_NE(closedPort, 0u);
    const VoiceHandlerId handler = spawn();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(voice_startConnection(handler, identity_.c_str(), "127.0.0.1", closedPort, "Viper-UHF", nullptr, "",
                                    "pw"),
              ok);
    EXPECT_EQ(EventLog::instance().waitForStatus(handler, VOICE_STATUS_DISCONNECTED), 0x705);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Only status 1 and then status 0 may appear, with no status in between.
    EXPECT_EQ(statusesOf(EventLog::instance().of(handler)), (std::vector<int>{1, 0}));
}

TEST_F(ServerTest, ThreeRadiosConnectToThreePortsAtOnce) {
    const char* nicks[] = {"Viper-UHF", "Viper-VHF", "Viper-GRD"};
    VoiceHandlerId handlers[3];
    for (unsigned i = 0; i < 3; ++i) {
        handlers[i] = spawn();
        // All three start before any outcome is awaited, on ports basePort()+0, +1 and +2.
        start(handlers[i], nicks[i], i);
    }
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(outcome(handlers[i]), 0) << nicks[i];
}

TEST_F(ServerTest, CreatedChannelIsSharedJoinedAndRemovedWhenEmpty) {
    const VoiceHandlerId listener = connected("Cobra-UHF");
    const VoiceHandlerId creator = connected("Viper-UHF");
    VoiceClientId creatorId = 0, listenerId = 0;
    ASSERT_EQ(voice_getClientID(creator, &creatorId), ok);
    ASSERT_EQ(voice_getClientID(listener, &listenerId), ok);
    EXPECT_TRUE(await(listener, [&](const RecordedEvent& e) { return e.kind == "NewClient" && e.a == creatorId; }));
    char* name = nullptr;
    ASSERT_EQ(voice_getClientVariableAsString(listener, creatorId, VOICE_CLIENT_NICKNAME, &name), ok);
    EXPECT_STREQ(name, "Viper-UHF");
    voice_freeMemory(name);

    // Permanent 0 asks for a temporary channel, which the server removes once it is empty.
    ASSERT_EQ(createChannel(creator, "243000", 0, "create-1"), ok);
    VoiceChannelId created = 0;
    // The outer lambda returns a predicate that keeps handler by value, because the parameter is
    // gone once the outer call returns. It keeps created by reference and stores the matching
    // channel's id there.
    auto isNewFrequency = [&](VoiceHandlerId handler) {
        return [&, handler](const RecordedEvent& e) {
            if (e.kind != "NewChannelCreatedEvent" || channelName(handler, e.a) != "243000") return false;
            created = e.a;
            return true;
        };
    };
    ASSERT_TRUE(await(creator, isNewFrequency(creator)));
    // Root, channel 1, is expected in b of the creator's latest logged event.
    EXPECT_EQ(EventLog::instance().of(creator).back().b, 1u);
    EXPECT_TRUE(await(creator, [&](const RecordedEvent& e) {
        return e.kind == "ClientMoveEvent" && e.a == creatorId && e.c == created;
    })) << "the server moves the creator into its channel";
    // The listener's view of the new channel overwrites created with the id the listener sees.
    ASSERT_TRUE(await(listener, isNewFrequency(listener)));

    ASSERT_EQ(voice_requestClientMove(listener, listenerId, created, "", "move-1"), ok);
    EXPECT_TRUE(await(listener, [&](const RecordedEvent& e) {
        // b is the channel left, root 1, and c the channel joined.
        return e.kind == "ClientMoveEvent" && e.a == listenerId && e.b == 1 && e.c == created;
    }));

    ASSERT_EQ(voice_stopConnection(creator, "leaving"), ok);
    EXPECT_TRUE(await(listener, [&](const RecordedEvent& e) {
        return e.kind == "ClientMoveEvent" && e.a == creatorId && e.c == 0;
    })) << "a client leaving the server moves to channel 0";
    // Moving the listener back to root empties the temporary channel, and the server deletes it.
    ASSERT_EQ(voice_requestClientMove(listener, listenerId, 1, "", "move-2"), ok);
    EXPECT_TRUE(await(listener, [&](const RecordedEvent& e) { return e.kind == "ChannelDeleted" && e.a == created; }));
    // Once the channel is deleted, its name can no longer be read.
    EXPECT_EQ(voice_getChannelVariableAsString(listener, created, VOICE_CHANNEL_NAME, &name),
              static_cast<unsigned>(VOICE_ERR_INVALID_CHANNEL));
}

TEST_F(ServerTest, RefusedRequestComesBackWithItsReturnCode) {
    const VoiceHandlerId handler = connected("Viper-UHF");
    // Everybody may make temporary channels, nobody permanent ones.
    ASSERT_EQ(createChannel(handler, "251000", 1, "create-permanent"), ok);
    EXPECT_TRUE(await(handler, [](const RecordedEvent& e) {
        return e.kind == "ServerErrorEvent" && e.a == VOICE_ERR_PERMISSION_DENIED && e.text == "create-permanent";
    }));
}
