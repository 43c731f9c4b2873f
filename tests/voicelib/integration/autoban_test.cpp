// The hosting script's autoban against a real mumble-server: a squadron of
// 16 players behind one address, three connections each, that connects and
// then all comes back at once (as after a network drop at the host) gets in
// both times; a guesser trying wrong code words from another address is
// stopped long before a hundred tries, and stays stopped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "event_log.h"
#include "server_fixture.h"
#include "voice_lib.h"

namespace {

constexpr int kPlayers = 16;
constexpr int kRounds = 2;
constexpr int kGuessesAllowed = 100;
constexpr const char* kSuffixes[] = {"-UHF", "-VHF", "-GRD"};
// The squadron comes from ::1, the guesser from 127.0.0.1.
const std::string kScriptOptions = "--autoban on --host '127.0.0.1 ::1'";

class AutobanTest : public ServerTest {
protected:
    struct Connection {
        VoiceHandlerId handler;
        std::string identity, nickname;
        unsigned port;
    };

    // Starts every connection at once, waits for each one's outcome and
    // ends those that got in; returns how many did.
    static int Round(const std::vector<Connection>& squadron) {
        EventLog::instance().clear();
        for (const Connection& c : squadron) {
            EXPECT_EQ(voice_startConnection(c.handler, c.identity.c_str(), "::1", c.port, c.nickname.c_str(),
                                            nullptr, "", VoiceServer::password().c_str()),
                      ok);
        }
        int in = 0;
        for (const Connection& c : squadron) {
            const long long result = outcome(c.handler);
            EXPECT_EQ(result, 0) << c.nickname;
            in += result == 0 ? 1 : 0;
        }
        for (const Connection& c : squadron) {
            voice_stopConnection(c.handler, "");
            EXPECT_GE(EventLog::instance().waitForStatus(c.handler, VOICE_STATUS_DISCONNECTED), 0) << c.nickname;
        }
        return in;
    }

    // One login from `host` with `password` on a handler of its own, ended
    // after: 0, or the error that refused it.
    long long Login(const char* host, unsigned port, const std::string& password) {
        EventLog::instance().clear();
        const VoiceHandlerId handler = spawn();
        EXPECT_EQ(voice_startConnection(handler, identity_.c_str(), host, port, "Guesser", nullptr, "",
                                        password.c_str()),
                  ok);
        const long long result = outcome(handler);
        EXPECT_EQ(voice_destroyServerConnectionHandler(handler), ok);
        return result;
    }
};

TEST_F(AutobanTest, ASquadronComingBackIsLetInAndAGuesserIsStoppedEarly) {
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
    int in = 0;
    for (int round = 0; round < kRounds; ++round) in += Round(squadron);
    std::printf("autoban: %d of %d squadron connections in two rounds got in\n", in,
                kRounds * static_cast<int>(squadron.size()));
    EXPECT_EQ(in, kRounds * 3 * kPlayers);
    for (const Connection& c : squadron) EXPECT_EQ(voice_destroyServerConnectionHandler(c.handler), ok);

    // A guesser: one wrong code word after another, as fast as the server answers.
    int attempts = 0;
    long long result = VOICE_ERR_WRONG_PASSWORD;
    while (result == VOICE_ERR_WRONG_PASSWORD && attempts < 2 * kGuessesAllowed) {
        result = Login("127.0.0.1", port, VoiceServer::kPrefix + std::to_string(attempts));
        ++attempts;
    }
    std::printf("autoban: the guesser was stopped at attempt %d\n", attempts);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, VOICE_ERR_WRONG_PASSWORD) << "never stopped";
    EXPECT_LE(attempts, kGuessesAllowed);
    // Stopped for the right code word too, on every port; the squadron's
    // address is not.
    for (unsigned radio = 0; radio < 3; ++radio)
        EXPECT_NE(Login("127.0.0.1", port + radio, VoiceServer::password()), 0) << "port " << radio;
    EXPECT_EQ(Login("::1", port, VoiceServer::password()), 0);
}

}  // namespace
