// The C interface without a server: arguments refused, what set stores get
// returns, calls on an unconnected handler fail cleanly, out-parameters are
// left alone on failure.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "event_log.h"
#include "voice_lib.h"

namespace {

constexpr unsigned ok = VOICE_OK;

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        const VoiceEvents events = EventLog::record();
        ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), ok);
        ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &handler), ok);
    }
    void TearDown() override { EXPECT_EQ(voice_destroyClientLib(), ok); }

    static std::string text(char* owned) {
        std::string copy = owned ? owned : "(null)";
        voice_freeMemory(owned);
        return copy;
    }

    VoiceHandlerId handler = 0;
};

}  // namespace

TEST(ApiLifecycle, CallsBeforeStartAndDoubleStartAreRefused) {
    int status = -5;
    EXPECT_EQ(voice_getConnectionStatus(1, &status), static_cast<unsigned>(VOICE_ERR_NOT_INITIALIZED));
    EXPECT_EQ(status, -5);
    EXPECT_EQ(voice_destroyClientLib(), static_cast<unsigned>(VOICE_ERR_NOT_INITIALIZED));
    EXPECT_EQ(voice_initClientLib(nullptr, nullptr, 0, nullptr, ""), static_cast<unsigned>(VOICE_ERR_INVALID_ARGUMENT));
    const VoiceEvents events{};
    ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), ok);
    EXPECT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), static_cast<unsigned>(VOICE_ERR_ALREADY_INITIALIZED));
    EXPECT_EQ(voice_destroyClientLib(), ok);
}

TEST(ApiLifecycle, EventRecordHasFiftySlotsInTheirPlaces) {
    static_assert(sizeof(VoiceEvents) == 50 * sizeof(void*), "50 slots");
    const std::size_t slot = sizeof(void*);
    EXPECT_EQ(offsetof(VoiceEvents, onConnectStatusChanged), 0 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onConnectionStatusChanged), 1 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onNewChannelEvent), 2 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onNewChannelCreatedEvent), 3 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onChannelDeleted), 4 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onClientMoveEvent), 9 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onNewClient), 10 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onClientMoveTimeoutEvent), 11 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onServerErrorEvent), 19 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onTalkStatusChanged), 22 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onPlaybackVoiceData), 34 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onCapturedVoiceData), 37 * slot);
    EXPECT_EQ(offsetof(VoiceEvents, onLibraryLogMessage), 40 * slot);
}

TEST(ApiIdentity, IsAFreshShortEcKey) {
    char* first = nullptr;
    char* second = nullptr;
    ASSERT_EQ(voice_createIdentity(&first), ok);
    ASSERT_EQ(voice_createIdentity(&second), ok);
    const std::string a = first, b = second;
    voice_freeMemory(first);
    voice_freeMemory(second);
    EXPECT_LT(a.size(), 1024u);
    EXPECT_EQ(a.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(voice_createIdentity(nullptr), static_cast<unsigned>(VOICE_ERR_INVALID_ARGUMENT));
}

TEST_F(ApiTest, UnknownHandlersAreRefused) {
    int status = -5;
    EXPECT_EQ(voice_getConnectionStatus(handler + 100, &status), static_cast<unsigned>(VOICE_ERR_INVALID_HANDLER));
    EXPECT_EQ(voice_destroyServerConnectionHandler(handler + 100), static_cast<unsigned>(VOICE_ERR_INVALID_HANDLER));
    EXPECT_EQ(voice_destroyServerConnectionHandler(handler), ok);
    EXPECT_EQ(voice_getConnectionStatus(handler, &status), static_cast<unsigned>(VOICE_ERR_INVALID_HANDLER));
    EXPECT_EQ(status, -5);
}

TEST_F(ApiTest, StartConnectionRefusesBadArguments) {
    char* identity = nullptr;
    ASSERT_EQ(voice_createIdentity(&identity), ok);
    const char* channelPath[] = {"Lobby", nullptr};
    const std::string longName(129, 'n');
    struct Case {
        const char* name;
        const char* identity;
        const char* host;
        unsigned port;
        const char* nick;
        const char** channel;
        unsigned result;
    } cases[] = {
        {"no identity", nullptr, "127.0.0.1", 9987, "n", nullptr, VOICE_ERR_INVALID_ARGUMENT},
        {"no host", identity, "", 9987, "n", nullptr, VOICE_ERR_INVALID_ARGUMENT},
        {"port 0", identity, "127.0.0.1", 0, "n", nullptr, VOICE_ERR_INVALID_ARGUMENT},
        {"port too big", identity, "127.0.0.1", 65536, "n", nullptr, VOICE_ERR_INVALID_ARGUMENT},
        {"no nickname", identity, "127.0.0.1", 9987, "", nullptr, VOICE_ERR_INVALID_ARGUMENT},
        {"long nickname", identity, "127.0.0.1", 9987, longName.c_str(), nullptr, VOICE_ERR_INVALID_ARGUMENT},
        {"default channel", identity, "127.0.0.1", 9987, "n", channelPath, VOICE_ERR_INVALID_ARGUMENT},
        {"not a key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "127.0.0.1", 9987, "n",
         nullptr, VOICE_ERR_INVALID_IDENTITY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(voice_startConnection(handler, c.identity, c.host, c.port, c.nick, c.channel, "", "pw"), c.result)
            << c.name;
    }
    voice_freeMemory(identity);
    int status = -5;
    ASSERT_EQ(voice_getConnectionStatus(handler, &status), ok);
    EXPECT_EQ(status, VOICE_STATUS_DISCONNECTED);
    EXPECT_TRUE(EventLog::instance().of(handler).empty()) << "a refused start raises no event";
}

TEST_F(ApiTest, RequestsOnAnUnconnectedHandlerFailCleanly) {
    VoiceClientId client = 77;
    EXPECT_EQ(voice_getClientID(handler, &client), static_cast<unsigned>(VOICE_ERR_NOT_CONNECTED));
    EXPECT_EQ(client, 77);
    EXPECT_EQ(voice_stopConnection(handler, "leaving"), static_cast<unsigned>(VOICE_ERR_NOT_CONNECTED));
    EXPECT_EQ(voice_requestClientMove(handler, 1, 1, "", "rc"), static_cast<unsigned>(VOICE_ERR_NOT_CONNECTED));
    ASSERT_EQ(voice_setChannelVariableAsString(handler, 0, VOICE_CHANNEL_NAME, "243000"), ok);
    EXPECT_EQ(voice_flushChannelCreation(handler, 0, "rc"), static_cast<unsigned>(VOICE_ERR_NOT_CONNECTED));
    char* name = nullptr;
    EXPECT_EQ(voice_getClientVariableAsString(handler, 1, VOICE_CLIENT_NICKNAME, &name),
              static_cast<unsigned>(VOICE_ERR_INVALID_CLIENT));
    EXPECT_EQ(voice_getChannelVariableAsString(handler, 1, VOICE_CHANNEL_NAME, &name),
              static_cast<unsigned>(VOICE_ERR_INVALID_CHANNEL));
    EXPECT_EQ(name, nullptr);
}

TEST_F(ApiTest, ChannelBeingBuiltKeepsWhatIsSet) {
    const struct {
        std::size_t property;
        const char* value;
    } texts[] = {{VOICE_CHANNEL_NAME, "243000"}, {VOICE_CHANNEL_TOPIC, "N/A topic"}, {VOICE_CHANNEL_DESCRIPTION, "N/A"}};
    for (const auto& t : texts) {
        char* got = nullptr;
        ASSERT_EQ(voice_setChannelVariableAsString(handler, 0, t.property, t.value), ok);
        ASSERT_EQ(voice_getChannelVariableAsString(handler, 0, t.property, &got), ok);
        EXPECT_EQ(text(got), t.value);
    }
    EXPECT_EQ(voice_setChannelVariableAsInt(handler, 0, VOICE_CHANNEL_PERMANENT, 0), ok);
    EXPECT_EQ(voice_setChannelVariableAsInt(handler, 0, VOICE_CHANNEL_SEMI_PERMANENT, 1), ok);
    struct Case {
        const char* name;
        unsigned result;
    } cases[] = {
        {"flag value 2", voice_setChannelVariableAsInt(handler, 0, VOICE_CHANNEL_PERMANENT, 2)},
        {"text as int", voice_setChannelVariableAsInt(handler, 0, VOICE_CHANNEL_NAME, 1)},
        {"flag as text", voice_setChannelVariableAsString(handler, 0, VOICE_CHANNEL_PERMANENT, "1")},
        {"unknown property", voice_setChannelVariableAsString(handler, 0, 5, "x")},
        {"existing channel", voice_setChannelVariableAsString(handler, 3, VOICE_CHANNEL_NAME, "x")},
        {"null text", voice_setChannelVariableAsString(handler, 0, VOICE_CHANNEL_NAME, nullptr)},
        {"null out", voice_getChannelVariableAsString(handler, 0, VOICE_CHANNEL_NAME, nullptr)},
    };
    const unsigned expected[] = {VOICE_ERR_INVALID_ARGUMENT, VOICE_ERR_INVALID_PROPERTY, VOICE_ERR_INVALID_PROPERTY,
                                 VOICE_ERR_INVALID_PROPERTY, VOICE_ERR_READ_ONLY,        VOICE_ERR_INVALID_ARGUMENT,
                                 VOICE_ERR_INVALID_ARGUMENT};
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].result, expected[i]) << cases[i].name;
    }
    char* got = nullptr;
    ASSERT_EQ(voice_getChannelVariableAsString(handler, 0, VOICE_CHANNEL_NAME, &got), ok);
    EXPECT_EQ(text(got), "243000") << "refused calls change nothing";
}

TEST_F(ApiTest, OwnClientSettingsApplyOnFlush) {
    EXPECT_EQ(voice_flushClientSelfUpdates(handler, nullptr), static_cast<unsigned>(VOICE_OK_NO_CHANGE));
    EXPECT_EQ(voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_INPUT_DEACTIVATED, 0), ok);
    EXPECT_EQ(voice_flushClientSelfUpdates(handler, nullptr), ok);
    EXPECT_EQ(voice_flushClientSelfUpdates(handler, nullptr), static_cast<unsigned>(VOICE_OK_NO_CHANGE));
    EXPECT_EQ(voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_INPUT_DEACTIVATED, 1), ok);
    EXPECT_EQ(voice_flushClientSelfUpdates(handler, nullptr), ok);
    EXPECT_EQ(voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_INPUT_DEACTIVATED, 2),
              static_cast<unsigned>(VOICE_ERR_INVALID_ARGUMENT));
    EXPECT_EQ(voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_NICKNAME, 1), static_cast<unsigned>(VOICE_ERR_READ_ONLY));
    EXPECT_EQ(voice_setClientSelfVariableAsInt(handler, 4, 1), static_cast<unsigned>(VOICE_ERR_INVALID_PROPERTY));
}

TEST_F(ApiTest, ConnectionSettingsTakeTheirOwnNamesAndValues) {
    const struct {
        const char* name;
        const char* value;
        unsigned expected;
    } cases[] = {
        {"voice_transport", "auto", VOICE_OK},
        {"voice_transport", "tcp", VOICE_OK},
        {"voice_transport", "udp", VOICE_ERR_INVALID_ARGUMENT},
        {"voice_transport", nullptr, VOICE_ERR_INVALID_ARGUMENT},
        {"transport", "tcp", VOICE_ERR_INVALID_PROPERTY},
        {nullptr, "tcp", VOICE_ERR_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(voice_setConnectionConfigValue(handler, c.name, c.value), c.expected)
            << (c.name ? c.name : "null") << "=" << (c.value ? c.value : "null");
    }
    EXPECT_EQ(voice_setConnectionConfigValue(handler + 100, "voice_transport", "tcp"),
              static_cast<unsigned>(VOICE_ERR_INVALID_HANDLER));
}

// Every connection a handler starts has the next number, and its status
// events bring that number back, so an end raised late still names its own.
TEST(ApiConnections, EachConnectionsStatusEventsBringItsNumberBack) {
    VoiceEvents events = EventLog::record();
    events.onConnectionStatusChanged = [](VoiceHandlerId h, unsigned connection, int status, unsigned error) {
        RecordedEvent event;
        event.kind = "ConnectionStatusChanged";
        event.handler = h;
        event.a = connection;
        event.b = static_cast<uint64_t>(status);
        event.c = error;
        EventLog::instance().add(event);
    };
    EventLog::instance().clear();
    ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), ok);
    VoiceHandlerId handler = 0;
    ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &handler), ok);
    char* identity = nullptr;
    ASSERT_EQ(voice_createIdentity(&identity), ok);
    // A loopback port nobody listens on: each connect ends at once, refused.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    const unsigned port = ntohs(address.sin_port);

    unsigned number = 99;
    EXPECT_EQ(voice_getConnectionNumber(handler, &number), ok);
    EXPECT_EQ(number, 0u);
    std::vector<std::pair<uint64_t, uint64_t>> expected;
    for (unsigned connection = 1; connection <= 2; ++connection) {
        ASSERT_EQ(voice_startConnection(handler, identity, "127.0.0.1", port, "n", nullptr, "", nullptr), ok);
        EXPECT_EQ(voice_getConnectionNumber(handler, &number), ok);
        EXPECT_EQ(number, connection);
        ASSERT_TRUE(EventLog::instance().waitFor([connection](const std::vector<RecordedEvent>& all) {
            for (const RecordedEvent& e : all) {
                if (e.kind == "ConnectionStatusChanged" && e.a == connection && e.b == VOICE_STATUS_DISCONNECTED)
                    return true;
            }
            return false;
        }));
        expected.push_back({connection, VOICE_STATUS_CONNECTING});
        expected.push_back({connection, VOICE_STATUS_DISCONNECTED});
    }
    std::vector<std::pair<uint64_t, uint64_t>> numbered;
    for (const RecordedEvent& e : EventLog::instance().of(handler)) {
        if (e.kind == "ConnectionStatusChanged")
            numbered.push_back({e.a, e.b});
    }
    EXPECT_EQ(numbered, expected);
    voice_freeMemory(identity);
    EXPECT_EQ(voice_destroyClientLib(), ok);
}
