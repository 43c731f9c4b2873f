// The hosting script's autoban against a real mumble-server: a squadron of
// 16 players behind one address, three connections each, connecting at the
// same moment and again after a server restart, is never banned; a guesser
// trying wrong code words from one address is banned long before a
// hundred tries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "event_log.h"
#include "server_fixture.h"
#include "voice_lib.h"

namespace {

constexpr int kPlayers = 16;
constexpr const char* kSuffixes[] = {"-UHF", "-VHF", "-GRD"};
// What the script logs it starts with; the test's clients come from ::1 and
// the guesser from 127.0.0.1, where the script's own readiness checks come from.
const std::string kScriptOptions = "--autoban on --host '127.0.0.1 ::1'";

// Connections the server saw from the squadron's address.
int FromSquadron(const ScriptedVoiceServer& server) {
    return server.LogCount("New connection") - server.LogCount("New connection: 127.0.0.1");
}

class AutobanTest : public ServerTest {
protected:
    struct Connection {
        VoiceHandlerId handler;
        std::string identity, nickname;
        unsigned port;
    };

    // Starts every connection at once, then waits for each one's outcome.
    void ConnectAll(std::vector<Connection>& squadron) {
        EventLog::instance().clear();
        for (const Connection& c : squadron) {
            ASSERT_EQ(voice_startConnection(c.handler, c.identity.c_str(), "::1", c.port, c.nickname.c_str(),
                                            nullptr, "", VoiceServer::password().c_str()),
                      ok);
        }
        for (const Connection& c : squadron) EXPECT_EQ(outcome(c.handler), 0) << c.nickname;
    }
};

TEST_F(AutobanTest, ASquadronBehindOneAddressIsNeverBannedAndAGuesserIsBannedEarly) {
    const unsigned port = freePort(3);
    ASSERT_NE(port, 0u);
    ScriptedVoiceServer server(kScriptOptions);
    ASSERT_TRUE(server.Start(port));

    std::vector<Connection> squadron;
    for (int player = 0; player < kPlayers; ++player) {
        const std::string identity = newIdentity();
        for (int radio = 0; radio < 3; ++radio) {
            char nickname[32];
            std::snprintf(nickname, sizeof nickname, "Pilot%02d%s", player, kSuffixes[radio]);
            squadron.push_back({spawn(), identity, nickname, port + static_cast<unsigned>(radio)});
        }
    }
    ConnectAll(squadron);
    const int firstRound = FromSquadron(server);

    // The server restarts under them (a crash, an update): everybody comes back.
    ASSERT_TRUE(server.Kill());
    for (const Connection& c : squadron)
        EXPECT_GE(EventLog::instance().waitForStatus(c.handler, VOICE_STATUS_DISCONNECTED), 0) << c.nickname;
    ASSERT_TRUE(server.Start(port));
    ConnectAll(squadron);
    const int bothRounds = FromSquadron(server);
    std::printf("autoban: the squadron made %d connections, then %d after the restart\n", firstRound,
                bothRounds - firstRound);
    EXPECT_EQ(firstRound, 3 * kPlayers);
    EXPECT_EQ(bothRounds, 6 * kPlayers);
    EXPECT_EQ(server.LogCount("Ignoring connection"), 0);
    for (const Connection& c : squadron) {
        EXPECT_EQ(voice_stopConnection(c.handler, ""), ok);
        EXPECT_EQ(EventLog::instance().waitForStatus(c.handler, VOICE_STATUS_DISCONNECTED), VOICE_OK);
        EXPECT_EQ(voice_destroyServerConnectionHandler(c.handler), ok);
    }

    // A guesser: one wrong code word after another, as fast as the server answers.
    const VoiceHandlerId guesser = spawn();
    int attempts = 0;
    while (server.LogCount("Ignoring connection") == 0 && attempts < 200) {
        EventLog::instance().clear();
        const std::string word = VoiceServer::kPrefix + std::to_string(attempts);
        ASSERT_EQ(voice_startConnection(guesser, identity_.c_str(), "127.0.0.1", port, "Guesser", nullptr, "",
                                        word.c_str()),
                  ok);
        const long long result = outcome(guesser);
        ++attempts;
        if (server.LogCount("Ignoring connection") == 0) {
            ASSERT_EQ(result, VOICE_ERR_WRONG_PASSWORD) << "attempt " << attempts;
        }
    }
    std::printf("autoban: the guesser was banned at attempt %d\n", attempts);
    EXPECT_GT(server.LogCount("Ignoring connection"), 0) << "never banned";
    EXPECT_LT(attempts, 100);
    // And stays banned: the right code word is ignored too.
    EventLog::instance().clear();
    ASSERT_EQ(voice_startConnection(guesser, identity_.c_str(), "127.0.0.1", port, "Guesser", nullptr, "",
                                    VoiceServer::password().c_str()),
              ok);
    EXPECT_NE(outcome(guesser), 0);
    EXPECT_EQ(voice_destroyServerConnectionHandler(guesser), ok);
}

}  // namespace
