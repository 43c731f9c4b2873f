// Voice over UDP and its fall-back to the TCP tunnel, against a real
// mumble-server in a network namespace of this test's own (see
// udp_voice_main.cpp), where nftables counts the UDP packets that arrive
// and drops them when a test says so.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "crypt_state.h"
#include "server_fixture.h"
#include "sound_check.h"
#include "voice_packet.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The product falls back and returns within 3 s; the checks allow a busy
// machine as much again. An idle radio pings every 5 s, and falls back
// three unanswered pings a second apart after the first one lost.
constexpr milliseconds kSwitchLimit{3000};
constexpr milliseconds kQuietPing{5000};
constexpr milliseconds kIdleSwitchLimit{8000};
constexpr milliseconds kSlack{3000};

std::atomic<int> playbackBlocks{0};

// The table of this test's rules: counters of UDP packets from and to the
// server's ports, and a chain that drops them while UDP is "blocked".
class UdpFirewall {
public:
    // The rules for the server on basePort and the next two.
    explicit UdpFirewall(unsigned basePort)
        : table_("inet zelm_udp_" + std::to_string(basePort)),
          ports_(std::to_string(basePort) + "-" + std::to_string(basePort + 2)) {
        ok_ = nft("add table " + table_ + "\n" +
                  "add counter " + table_ + " from_server\n" +
                  "add counter " + table_ + " to_server\n" +
                  "add counter " + table_ + " lost\n" +
                  "add chain " + table_ + " lose { type filter hook input priority -20 ; }\n" +
                  "add chain " + table_ + " block { type filter hook input priority -10 ; }\n" +
                  "add chain " + table_ + " count { type filter hook input priority 0 ; }\n" +
                  "add rule " + table_ + " count udp sport " + ports_ + " counter name from_server\n" +
                  "add rule " + table_ + " count udp dport " + ports_ + " counter name to_server\n");
    }
    ~UdpFirewall() { nft("delete table " + table_ + "\n"); }
    bool ok() const { return ok_; }
    enum Direction { Both, FromServer, ToServer };
    bool block(Direction direction = Both) {
        std::string rules;
        if (direction != ToServer) rules += "add rule " + table_ + " block udp sport " + ports_ + " drop\n";
        if (direction != FromServer) rules += "add rule " + table_ + " block udp dport " + ports_ + " drop\n";
        return nft(rules);
    }
    bool unblock() { return nft("flush chain " + table_ + " block\n"); }
    // UDP to the server's ports refused, as a closed port refuses: with an
    // ICMP "port unreachable".
    bool refuse() {
        return nft("add rule " + table_ + " block udp dport " + ports_ + " reject with icmp type port-unreachable\n");
    }
    // Drops, and counts as lost, every empty voice packet sent to the server
    // over UDP (16 bytes of UDP: the crypt header, the header byte, sequence
    // 0 and the terminator's length) until keepEmptyVoice().
    bool loseEmptyVoice() {
        return nft("add rule " + table_ + " lose udp dport " + ports_ + " udp length 16 counter name lost drop\n");
    }
    // Drops, and counts as lost, every UDP packet of udpLength bytes from the
    // server until stopLosing().
    bool loseFromServer(std::size_t udpLength) {
        return nft("add rule " + table_ + " lose udp sport " + ports_ + " udp length " +
                   std::to_string(udpLength) + " counter name lost drop\n");
    }
    bool stopLosing() { return nft("flush chain " + table_ + " lose\n"); }
    long long lost() const { return packets("lost"); }
    // UDP packets that reached their receiver from the server's ports, and to them.
    long long fromServer() const { return packets("from_server"); }
    long long toServer() const { return packets("to_server"); }

private:
    static bool nft(const std::string& script) {
        FILE* pipe = popen("nft -f -", "w");
        if (!pipe) return false;
        fputs(script.c_str(), pipe);
        return pclose(pipe) == 0;
    }
    long long packets(const char* counter) const {
        const std::string command = "nft list counter " + table_ + " " + counter;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        char text[512] = {};
        const std::size_t got = fread(text, 1, sizeof text - 1, pipe);
        pclose(pipe);
        const std::string all(text, got);
        const auto pos = all.find("packets ");
        return pos == std::string::npos ? -1 : std::stoll(all.substr(pos + 8));
    }
    const std::string table_, ports_;
    bool ok_ = false;
};

class UdpVoiceTest : public SoundServerTest {
protected:
    void SetUp() override {
        playbackBlocks = 0;
        ServerTest::SetUp();
        firewall_ = std::make_unique<UdpFirewall>(VoiceServer::basePort());
        ASSERT_TRUE(firewall_->ok()) << "nftables in the test's namespace";
    }
    void TearDown() override {
        firewall_.reset();
        SoundServerTest::TearDown();
    }
    VoiceEvents eventRecord() const override {
        VoiceEvents events = EventLog::record();
        events.onPlaybackVoiceData = [](VoiceHandlerId, VoiceClientId, short*, int, int) { ++playbackBlocks; };
        return events;
    }
    // A connected radio whose voice takes transport ("auto" or "tcp").
    Radio radio(const char* nick, const char* transport) {
        Radio radio;
        radio.handler = spawn();
        EXPECT_EQ(voice_setConnectionConfigValue(radio.handler, "voice_transport", transport), ok);
        start(radio.handler, nick);
        EXPECT_EQ(outcome(radio.handler), 0) << nick;
        EXPECT_EQ(voice_getClientID(radio.handler, &radio.client), ok);
        radio.folder = soundFolder();
        return radio;
    }
    Radio talker(const char* nick, const char* transport = "auto") {
        Radio radio = this->radio(nick, transport);
        soundcheck::writeWav(radio.folder + "/capture.wav", soundcheck::tone(1000, 1.0, 8000));
        EXPECT_EQ(voice_openCaptureDevice(radio.handler, "file", radio.folder.c_str()), ok);
        EXPECT_EQ(voice_activateCaptureDevice(radio.handler), ok);
        return radio;
    }
    Radio listener(const char* nick, const char* transport = "auto") {
        Radio radio = this->radio(nick, transport);
        EXPECT_EQ(voice_openPlaybackDevice(radio.handler, "file", radio.folder.c_str()), ok);
        return radio;
    }
    static void setInput(const Radio& radio, bool active) {
        ASSERT_EQ(voice_setClientSelfVariableAsInt(radio.handler, VOICE_CLIENT_INPUT_DEACTIVATED, active ? 0 : 1), ok);
        ASSERT_EQ(voice_flushClientSelfUpdates(radio.handler, nullptr), ok);
    }
    static bool heard(const Radio& at, const Radio& talker, int status, milliseconds limit = seconds(15)) {
        return EventLog::instance().waitFor(
            [&](const Events& events) {
                for (const RecordedEvent& e : events) {
                    if (e.handler == at.handler && e.kind == "TalkStatusChanged" &&
                        e.a == static_cast<uint64_t>(status) && e.c == talker.client) {
                        return true;
                    }
                }
                return false;
            },
            limit);
    }
    static int talkStarts(const Radio& at, const Radio& talker) {
        int count = 0;
        for (const RecordedEvent& e : EventLog::instance().of(at.handler)) {
            count += e.kind == "TalkStatusChanged" && e.a == 1 && e.c == talker.client ? 1 : 0;
        }
        return count;
    }
    // Waits for a line of the handler's library log containing text.
    static bool logged(VoiceHandlerId handler, const std::string& text, milliseconds limit = seconds(15)) {
        return EventLog::instance().waitFor(
            [&](const Events& events) {
                for (const RecordedEvent& e : events) {
                    if (e.handler == handler && e.kind == "LibraryLogMessage" &&
                        e.text.find(text) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            limit);
    }
    static void bothOnUdp(const Radio& a, const Radio& b) {
        ASSERT_TRUE(logged(a.handler, "voice path: UDP")) << "the talker's pings are answered";
        ASSERT_TRUE(logged(b.handler, "voice path: UDP")) << "the listener's pings are answered";
    }
    // Polls what the firewall counts.
    static bool until(const std::function<bool()>& done, milliseconds limit) {
        const auto giveUp = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > giveUp) return false;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return true;
    }
    // Blocks of voice the listener plays within the next second.
    static int blocksWithinASecond() {
        const int before = playbackBlocks.load();
        std::this_thread::sleep_for(seconds(1));
        return playbackBlocks.load() - before;
    }

    std::unique_ptr<UdpFirewall> firewall_;
};

}  // namespace

TEST_F(UdpVoiceTest, VoiceTravelsOverUdp) {
    const Radio alpha = talker("Alpha");
    const Radio bravo = listener("Bravo");
    bothOnUdp(alpha, bravo);
    const long long fromBefore = firewall_->fromServer();
    const long long toBefore = firewall_->toServer();
    setInput(alpha, true);
    ASSERT_TRUE(heard(bravo, alpha, 1));
    EXPECT_GT(blocksWithinASecond(), 50);
    setInput(alpha, false);
    ASSERT_TRUE(heard(bravo, alpha, 0));
    // A second of voice is 100 packets at most; pings are one a second each way.
    EXPECT_GT(firewall_->toServer() - toBefore, 40) << "the talker's voice";
    EXPECT_GT(firewall_->fromServer() - fromBefore, 40) << "the voice relayed to the listener";
}

// UDP blocked from the start, both ways or one way only. Blocked from the
// server alone, its pings reach the server, which learns the radio's
// address from them and would send to it over UDP: the listener, which
// never transmits, must turn the server to the tunnel itself.
class UdpBlockedTest : public UdpVoiceTest, public ::testing::WithParamInterface<UdpFirewall::Direction> {};

INSTANTIATE_TEST_SUITE_P(Directions, UdpBlockedTest,
                         ::testing::Values(UdpFirewall::Both, UdpFirewall::FromServer, UdpFirewall::ToServer));

TEST_P(UdpBlockedTest, BlockedFromTheStartVoiceGoesThroughTheTunnel) {
    ASSERT_TRUE(firewall_->block(GetParam()));
    const Radio alpha = talker("Alpha");
    const Radio bravo = listener("Bravo");
    const auto start = Clock::now();
    setInput(alpha, true);
    ASSERT_TRUE(heard(bravo, alpha, 1, kSwitchLimit + kSlack));
    EXPECT_LT(Clock::now() - start, kSwitchLimit + kSlack);
    EXPECT_GT(blocksWithinASecond(), 50);
    setInput(alpha, false);
    ASSERT_TRUE(heard(bravo, alpha, 0));
    for (const Radio* radio : {&alpha, &bravo}) {
        for (const RecordedEvent& e : EventLog::instance().of(radio->handler)) {
            if (e.kind == "LibraryLogMessage") {
                EXPECT_EQ(e.text.find("voice path: UDP"), std::string::npos) << e.text;
            }
        }
    }
}

TEST_F(UdpVoiceTest, TcpTransportSendsNoUdpAtAll) {
    const long long toBefore = firewall_->toServer();
    const Radio alpha = talker("Alpha", "tcp");
    const Radio bravo = listener("Bravo", "tcp");
    setInput(alpha, true);
    ASSERT_TRUE(heard(bravo, alpha, 1));
    EXPECT_GT(blocksWithinASecond(), 50);
    setInput(alpha, false);
    ASSERT_TRUE(heard(bravo, alpha, 0));
    EXPECT_TRUE(logged(alpha.handler, "voice path: TCP (voice-transport is tcp)"));
    EXPECT_EQ(firewall_->toServer() - toBefore, 0);
}

// UDP dies in the middle of a transmission (both ways, or one way only),
// then heals: the listener hears the talk again through the tunnel (after a
// gap long enough to end it on the network once), to its end, and both
// radios come back to UDP.
class UdpFallbackTest : public UdpVoiceTest, public ::testing::WithParamInterface<UdpFirewall::Direction> {};

INSTANTIATE_TEST_SUITE_P(Directions, UdpFallbackTest,
                         ::testing::Values(UdpFirewall::Both, UdpFirewall::FromServer, UdpFirewall::ToServer));

TEST_P(UdpFallbackTest, FallsBackWhenUdpDiesAndReturnsWhenItHeals) {
    const Radio alpha = talker("Alpha");
    const Radio bravo = listener("Bravo");
    bothOnUdp(alpha, bravo);
    setInput(alpha, true);
    ASSERT_TRUE(heard(bravo, alpha, 1));
    ASSERT_GT(blocksWithinASecond(), 50);

    ASSERT_TRUE(firewall_->block(GetParam()));
    const auto blocked = Clock::now();
    ASSERT_TRUE(logged(alpha.handler, "voice path: TCP (nothing came back", kSwitchLimit + kSlack));
    ASSERT_TRUE(logged(bravo.handler, "voice path: TCP (nothing came back", kSwitchLimit + kSlack));
    EXPECT_LT(Clock::now() - blocked, kSwitchLimit + kSlack);
    EXPECT_GT(blocksWithinASecond(), 50) << "heard through the tunnel";

    const long long fromBefore = firewall_->fromServer();
    ASSERT_TRUE(firewall_->unblock());
    ASSERT_TRUE(logged(alpha.handler, "voice path: UDP (UDP pings are answered again"));
    ASSERT_TRUE(logged(bravo.handler, "voice path: UDP (UDP pings are answered again"));
    EXPECT_GT(blocksWithinASecond(), 50);
    EXPECT_GT(firewall_->fromServer() - fromBefore, 40) << "the listener's voice is back on UDP";
    setInput(alpha, false);
    ASSERT_TRUE(heard(bravo, alpha, 0));
    EXPECT_LE(talkStarts(bravo, alpha), 2) << "cut by the outage alone, not by the switches";
}

// The one datagram that turns the server's sending back to UDP can be lost
// like any other: voice that then still comes through the tunnel asks again.
TEST_F(UdpVoiceTest, ALostTurnBackToUdpIsAskedForAgain) {
    const Radio alpha = talker("Alpha");
    const Radio bravo = listener("Bravo");
    bothOnUdp(alpha, bravo);
    ASSERT_TRUE(firewall_->block());
    ASSERT_TRUE(logged(alpha.handler, "voice path: TCP (nothing came back", kIdleSwitchLimit + kSlack));
    ASSERT_TRUE(logged(bravo.handler, "voice path: TCP (nothing came back", kIdleSwitchLimit + kSlack));
    ASSERT_TRUE(firewall_->loseEmptyVoice());
    ASSERT_TRUE(firewall_->unblock());
    ASSERT_TRUE(logged(alpha.handler, "voice path: UDP (UDP pings are answered again"));
    ASSERT_TRUE(logged(bravo.handler, "voice path: UDP (UDP pings are answered again"));
    // Both radios' turns back, sent as they logged their return, are lost.
    ASSERT_TRUE(until([&] { return firewall_->lost() >= 2; }, seconds(2)));
    ASSERT_TRUE(firewall_->stopLosing());

    const long long fromBefore = firewall_->fromServer();
    setInput(alpha, true);
    ASSERT_TRUE(heard(bravo, alpha, 1));
    EXPECT_TRUE(logged(bravo.handler, "voice still arrives through the tunnel: asked the server again for UDP", seconds(3)));
    EXPECT_GT(blocksWithinASecond(), 50);
    // Pings alone are a few packets a second; the voice, a hundred.
    EXPECT_GT(firewall_->fromServer() - fromBefore, 60) << "the listener's voice is back on UDP";
    setInput(alpha, false);
    ASSERT_TRUE(heard(bravo, alpha, 0));
}

// An idle radio pings every 5 s: one answer lost on the way is no dead path.
TEST_F(UdpVoiceTest, OneLostPingAnswerLeavesAnIdleRadioOnUdp) {
    const Radio alpha = radio("Alpha", "auto");
    ASSERT_TRUE(logged(alpha.handler, "voice path: UDP"));
    // The server echoes the packet that turned it to UDP, which counts as
    // voice: pinging slows down 5 s after it.
    std::this_thread::sleep_for(milliseconds(6500));
    // The answer is the ping as it went: a header byte and the steady
    // clock's microseconds, encrypted, in a UDP datagram. Nothing else the
    // server sends is of its length.
    uint8_t ping[16];
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    const std::size_t answerLength =
        8 + voicelib::kCryptHeader + voicelib::writePing(static_cast<uint64_t>(now.count()), ping);
    ASSERT_TRUE(firewall_->loseFromServer(answerLength));
    ASSERT_TRUE(until([&] { return firewall_->lost() >= 1; }, kQuietPing + kSlack));
    ASSERT_TRUE(firewall_->stopLosing());
    ASSERT_EQ(firewall_->lost(), 1) << "one answer lost, no more";
    const long long before = firewall_->fromServer();
    ASSERT_TRUE(until([&] { return firewall_->fromServer() > before; }, kQuietPing + kSlack))
        << "the next ping answered";
    EXPECT_FALSE(logged(alpha.handler, "voice path: TCP (", seconds(1)));
}

// A refused port is reported on the socket as an error: the connection
// takes it and falls back, instead of being woken for it again and again.
TEST_F(UdpVoiceTest, ARefusedPortCostsNoProcessorTime) {
    const Radio alpha = radio("Alpha", "auto");
    ASSERT_TRUE(logged(alpha.handler, "voice path: UDP"));
    ASSERT_TRUE(firewall_->refuse());
    setInput(alpha, true);  // voice flowing: pings twice a second
    ASSERT_TRUE(logged(alpha.handler, "voice path: TCP (nothing came back", kSwitchLimit + kSlack));
    auto cpuSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpuSeconds();
    std::this_thread::sleep_for(seconds(2));
    // Idle, this process uses a few milliseconds; a thread woken without end, a whole core.
    EXPECT_LT(cpuSeconds() - before, 0.5);
    setInput(alpha, false);
}

// A restarted server makes new keys: UDP comes back with the new connection.
TEST_F(UdpVoiceTest, UdpComesBackAfterAServerRestart) {
    const unsigned port = freePort(3);
    ScriptedVoiceServer server;
    ASSERT_TRUE(server.Start(port));
    UdpFirewall firewall(port);
    ASSERT_TRUE(firewall.ok());
    const VoiceHandlerId handler = spawn();
    auto connectNow = [&] {
        EventLog::instance().clear();
        ASSERT_EQ(voice_startConnection(handler, identity_.c_str(), "127.0.0.1", port, "Charlie", nullptr, "",
                                        VoiceServer::password().c_str()),
                  ok);
        ASSERT_EQ(outcome(handler), 0);
        ASSERT_TRUE(logged(handler, "voice path: UDP"));
    };
    connectNow();
    ASSERT_TRUE(server.Kill());
    ASSERT_GE(EventLog::instance().waitForStatus(handler, VOICE_STATUS_DISCONNECTED), 0);
    ASSERT_TRUE(server.Start(port));
    const long long before = firewall.fromServer();
    connectNow();
    EXPECT_GT(firewall.fromServer() - before, 0) << "pings answered by the new server";
}
