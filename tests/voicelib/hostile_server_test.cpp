// Scripted TLS servers that misbehave: bad, cut and oversized messages, more
// state than any server has, voice packets that lie, and servers that stop
// answering. The connection must end with the right error, or go on, but
// never crash, hang or take unbounded memory. The time limits are shortened
// so that a silent server is found out in a fraction of a second.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "connection_timing.h"
#include "event_log.h"
#include "frame.h"
#include "identity.h"
#include "mumble_control.pb.h"
#include "tls_link.h"
#include "server_model.h"
#include "voice_lib.h"
#include "voice_packet.h"

using namespace voicelib;
namespace pb = zelm::mumble;
using std::chrono::milliseconds;

namespace {

// The session the scripted login gives the client; acceptLogin's user and ServerSync both use it,
// and the kick targets it.
constexpr uint32_t kOwnSession = 1;

// Accepts one client and runs a script on the connection; without TLS it
// accepts the TCP connection only and says nothing.
class ScriptedServer {
public:
    using Script = std::function<void(SSL*)>;

    // Makes a fresh identity for the server certificate and binds loopback on port 0 so the system
    // picks a free port, read back with getsockname. The serve thread starts before the
    // constructor returns, so port() is valid and a client can connect at once.
    explicit ScriptedServer(Script script, bool tls = true) : script_(std::move(script)), tls_(tls) {
        std::string pem;
        EXPECT_TRUE(createIdentityPem(pem) && loadIdentity(pem, "scripted server", key_, cert_));
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        // A client that never hangs up (a failing test) must not keep the
        // script reading for ever.
        const int fd = connection_.load();
        // shutdown, unlike close, wakes a read blocked in the serve thread while the descriptor
        // number stays valid. Closing only after join keeps that number from being reused while
        // the thread still uses it.
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
        thread_.join();
        if (fd >= 0) close(fd);
        close(listener_);
    }
    unsigned port() const { return port_; }

private:
    // Waits up to 15 s for the client. In the non-TLS mode it only drains the socket, so the
    // client's TLS handshake is never answered.
    void serve() {
        blockSigpipeOnThisThread();  // the client hangs up while we write
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 15000) != 1) return;  // the client never came
        const int fd = accept(listener_, nullptr, nullptr);
        // Set before the TLS handshake, so the destructor can unblock even a stuck SSL_accept.
        connection_ = fd;
        if (!tls_) {
            char sink[4096];
            while (read(fd, sink, sizeof sink) > 0) {
            }
            return;
        }
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context, cert_.get());
        SSL_CTX_use_PrivateKey(context, key_.get());
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        // If the handshake fails the script is skipped. SSL_free does not close a descriptor given
        // by SSL_set_fd, so the destructor closes it.
        if (SSL_accept(ssl) == 1) script_(ssl);
        SSL_free(ssl);
        SSL_CTX_free(context);
    }

    Script script_;
    bool tls_;
    PkeyPtr key_;
    X509Ptr cert_;
    int listener_ = -1;
    std::atomic<int> connection_{-1};  // closed by the destructor only
    unsigned port_ = 0;
    std::thread thread_;
};

// ---- script steps ----

void send(SSL* ssl, const std::string& bytes) {
    // The result is ignored: a script goes on whatever the client does, and a partial write is not
    // retried.
    std::size_t written = 0;
    SSL_write_ex(ssl, bytes.data(), bytes.size(), &written);
}

// Reads whatever the client sends until it hangs up; pings are answered
// only when asked.
void readUntilHangUp(SSL* ssl, bool answerPings) {
    FrameReader reader;
    uint8_t buffer[4096];
    std::size_t got = 0;
    // Ends on any read failure or close, including the one the destructor's shutdown causes.
    while (SSL_read_ex(ssl, buffer, sizeof buffer, &got) == 1) {
        reader.feed(buffer, got, [&](uint16_t type, const uint8_t* payload, std::size_t size) {
            if (answerPings && type == static_cast<uint16_t>(MessageType::Ping)) {
                std::string pong;
                // The pong echoes the ping's payload; returning 0 keeps the reader going.
                appendFrame(pong, MessageType::Ping, payload, size);
                send(ssl, pong);
            }
            return 0u;
        });
    }
}

// Sends bytes, then sits silent until the client hangs up.
ScriptedServer::Script sendThenRead(std::string bytes) {
    // The bytes are moved into the lambda, which owns them for as long as the server runs the
    // script.
    return [bytes = std::move(bytes)](SSL* ssl) {
        send(ssl, bytes);
        readUntilHangUp(ssl, false);
    };
}

// ---- messages ----

template <class Message>
std::string framed(MessageType type, const Message& message) {
    std::string out;
    appendFrame(out, type, message.SerializeAsString());
    return out;
}

std::string channel(uint32_t id, const std::string& name, const std::string& description = "") {
    pb::ChannelState message;
    message.set_channel_id(id);
    // Root (id 0) gets no parent field, and every other channel is placed directly under root.
    if (id != 0) message.set_parent(0);
    message.set_name(name);
    if (!description.empty()) message.set_description(description);
    return framed(MessageType::ChannelState, message);
}

std::string user(uint32_t session, const std::string& name) {
    pb::UserState message;
    message.set_session(session);
    message.set_name(name);
    // Every user is placed in root.
    message.set_channel_id(0);
    return framed(MessageType::UserState, message);
}

std::string serverSync() {
    pb::ServerSync message;
    message.set_session(kOwnSession);
    return framed(MessageType::ServerSync, message);
}

// What a server sends to accept the login: the root, ourselves, the sync.
std::string acceptLogin() { return channel(0, "Root") + user(kOwnSession, "Viper-UHF") + serverSync(); }

// Starts from an empty frame of the type and overwrites bytes 2 to 5 with a big-endian length, so
// the header can claim any length with no payload behind it.
std::string frameHeader(uint16_t type, uint32_t length) {
    std::string frame;
    appendFrame(frame, static_cast<MessageType>(type), "");
    frame[2] = static_cast<char>(length >> 24);
    frame[3] = static_cast<char>(length >> 16);
    frame[4] = static_cast<char>(length >> 8);
    frame[5] = static_cast<char>(length);
    return frame;
}

std::string voiceTunnel(const std::string& packet) {
    std::string out;
    appendFrame(out, MessageType::UDPTunnel, packet);
    return out;
}

// A voice packet as the server relays it: header, session, sequence, length.
std::string voicePacket(uint64_t session, uint64_t length, const std::string& opus) {
    // Room for the type byte plus three varints of up to 9 bytes each; the packet type goes in the
    // top 3 bits, and the sequence is always 0.
    uint8_t header[1 + 3 * 9];
    std::size_t n = 0;
    header[n++] = kOpusPacketType << 5;
    n += writeVarint(session, header + n);
    n += writeVarint(0, header + n);
    n += writeVarint(length, header + n);
    return std::string(reinterpret_cast<char*>(header), n) + opus;
}

// One 20 ms CELT frame: a valid table of contents is all the client reads
// before handing the packet to its decoder.
const std::string kOpus = "\xf8" + std::string(40, '\x55');

class HostileServerTest : public ::testing::Test {
protected:
    // Timings are set before the library starts and restored in TearDown, so the short limits stay
    // within this suite.
    void SetUp() override {
        EventLog::instance().clear();
        ConnectionTiming quick;
        quick.handshake = milliseconds(500);
        quick.login = milliseconds(2000);
        quick.pingInterval = milliseconds(100);
        quick.silenceLimit = milliseconds(800);
        setConnectionTiming(quick);
        const VoiceEvents events = EventLog::record();
        ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), 0u);
        char* text = nullptr;
        // The identity text is copied into identity_ before the library's buffer is freed.
        ASSERT_EQ(voice_createIdentity(&text), 0u);
        identity_ = text;
        voice_freeMemory(text);
        ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &handler_), 0u);
    }
    void TearDown() override {
        EXPECT_EQ(voice_destroyClientLib(), 0u);
        setConnectionTiming(ConnectionTiming());
    }

    // Connects to loopback at the server's port with nickname Viper-UHF and password pw. A failed
    // ASSERT returns only from this helper, not from the calling test.
    void connectTo(const ScriptedServer& server) {
        ASSERT_EQ(voice_startConnection(handler_, identity_.c_str(), "127.0.0.1", server.port(), "Viper-UHF", nullptr,
                                        "", "pw"),
                  0u);
    }
    // The error of the disconnected status event, or -1 if none arrives within the log's 15 s
    // wait.
    long long waitForEnd() const { return EventLog::instance().waitForStatus(handler_, VOICE_STATUS_DISCONNECTED); }
    std::vector<int> statuses() const { return statusesOf(EventLog::instance().of(handler_)); }
    std::size_t logLinesWith(const std::string& part) const {
        const Events events = EventLog::instance().of(handler_);
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const RecordedEvent& e) {
            return e.kind == "LibraryLogMessage" && e.text.find(part) != std::string::npos;
        }));
    }
    // A failed query gives an empty string, so a missing channel compares as empty instead of
    // failing here.
    std::string channelText(VoiceChannelId channel, std::size_t property) const {
        char* text = nullptr;
        if (voice_getChannelVariableAsString(handler_, channel, property, &text) != 0u) return "";
        std::string copy = text;
        voice_freeMemory(text);
        return copy;
    }

    using Events = std::vector<RecordedEvent>;
    std::string identity_;
    VoiceHandlerId handler_ = 0;
};

}  // namespace

TEST_F(HostileServerTest, BadOrCutStreamEndsTheConnectionWithItsError) {
    pb::ServerSync syncWithoutSession;
    syncWithoutSession.set_max_bandwidth(72000);
    // More state than a client holds: channels whose descriptions add up to
    // more than the model's limit, each message within the size cap.
    const std::string bigDescription(7u << 20, 'd');
    std::string flood = acceptLogin();
    // Adds channels until their descriptions total more than kMaxStateBytes. The loop runs while
    // (id-1) * 7 MiB is within the limit, so the last channel added pushes the sum past it.
    for (uint32_t id = 1; id * bigDescription.size() <= ServerModel::kMaxStateBytes + bigDescription.size(); ++id) {
        flood += channel(id, "ch" + std::to_string(id), bigDescription);
    }
    const std::string login = acceptLogin();
    const std::string longReason(1u << 20, 'r');
    pb::Reject reject;
    reject.set_type(pb::Reject::WrongServerPW);
    reject.set_reason(longReason);
    pb::UserRemove kick;
    kick.set_session(kOwnSession);
    kick.set_reason(longReason);
    struct Case {
        const char* name;
        std::string bytes;
        long long error;
        std::vector<int> statuses;
    } cases[] = {
        {"length over the cap", frameHeader(7, kMaxPayloadSize + 1), VOICE_ERR_PROTOCOL, {1, 2, 0}},
        {"length of 4 GiB", frameHeader(1, 0xffffffffu), VOICE_ERR_PROTOCOL, {1, 2, 0}},
        {"undecodable message", frameHeader(7, 4) + "\xff\xff\xff\xff", VOICE_ERR_PROTOCOL, {1, 2, 0}},
        {"sync without our session", framed(MessageType::ServerSync, syncWithoutSession), VOICE_ERR_PROTOCOL,
         {1, 2, 0}},
        {"client id beyond 16 bits", user(0x10000, "Ghost"), VOICE_ERR_PROTOCOL, {1, 2, 0}},
        {"channel removal without its id", frameHeader(6, 0), VOICE_ERR_PROTOCOL, {1, 2, 0}},
        {"channels beyond the state limit", flood, VOICE_ERR_PROTOCOL, {1, 2, 3, 4, 0}},
        // Refusals whose texts are far too long for a log line still count.
        {"refusal with a long reason", framed(MessageType::Reject, reject), VOICE_ERR_WRONG_PASSWORD, {1, 2, 0}},
        {"removal with a long reason", login + framed(MessageType::UserRemove, kick), VOICE_ERR_REMOVED,
         {1, 2, 3, 4, 0}},
    };
    // All cases end in status 0. The two that start with a full login, the flood and the kick,
    // also reach 3 and 4 first.
    for (const Case& c : cases) {
        // Cleared before each case so statuses and log lines belong to that case alone, since
        // handler_ is reused.
        EventLog::instance().clear();
        {
            // The server is destroyed at the block's end, after the disconnect is seen, so
            // statuses are read once its thread has finished.
            ScriptedServer server(sendThenRead(c.bytes));
            connectTo(server);
            EXPECT_EQ(waitForEnd(), c.error) << c.name;
        }
        EXPECT_EQ(statuses(), c.statuses) << c.name;
        for (const RecordedEvent& e : EventLog::instance().of(handler_)) {
            if (e.kind == "LibraryLogMessage") {
                // Even with the 1 MiB reasons, each library log line stays under 512 characters.
                EXPECT_LT(e.text.size(), 512u) << c.name << ": a log line is cut";
            }
        }
    }
    // The stream cut short: the server closes in the middle of a message.
    for (const std::string& cut : {login.substr(0, 3), login.substr(0, login.size() - 2)}) {
        EventLog::instance().clear();
        {
            ScriptedServer server([&](SSL* ssl) {
                send(ssl, cut);
                // close_notify is sent and the script returns, so the client sees an orderly close
                // partway through a message and reports the connection lost.
                SSL_shutdown(ssl);
            });
            connectTo(server);
            EXPECT_EQ(waitForEnd(), static_cast<long long>(VOICE_ERR_CONNECTION_LOST)) << cut.size();
        }
    }
}

TEST_F(HostileServerTest, ThousandsOfChannelsAndUsersWithLongTextsAreTakenWhole) {
    constexpr uint32_t kCount = 3000;
    const std::string longName(64 * 1024, 'N');
    const std::string longDescription(4u << 20, 'D');
    std::string state = channel(0, "Root");
    // Channel names are numbers, so each channel's name shows which server id it came from.
    for (uint32_t id = 1; id <= kCount; ++id) state += channel(id, std::to_string(240000 + id));
    state += channel(kCount + 1, longName, longDescription);
    state += user(kOwnSession, "Viper-UHF");
    for (uint32_t session = 2; session <= kCount; ++session) state += user(session, "Pilot" + std::to_string(session));
    state += user(kCount + 1, longName);
    state += serverSync();
    ScriptedServer server(sendThenRead(state));
    connectTo(server);
    // The login must complete with error 0 despite the 64 KiB name and 4 MiB description.
    ASSERT_EQ(EventLog::instance().waitForStatus(handler_, VOICE_STATUS_ESTABLISHED), 0);

    const Events events = EventLog::instance().of(handler_);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const RecordedEvent& e) { return e.kind == "NewChannelEvent"; }),
              kCount + 2);
    // Client channel ids are one above the server's: the long channel, sent as 3001, is read as
    // 3002, and server channel 3000 as 3001.
    EXPECT_EQ(channelText(kCount + 2, VOICE_CHANNEL_NAME), longName);
    EXPECT_EQ(channelText(kCount + 2, VOICE_CHANNEL_DESCRIPTION).size(), longDescription.size());
    EXPECT_EQ(channelText(kCount + 1, VOICE_CHANNEL_NAME), std::to_string(240000 + kCount));
    char* nick = nullptr;
    // Client ids match the server's sessions: session 3001 is read as client 3001.
    ASSERT_EQ(voice_getClientVariableAsString(handler_, kCount + 1, VOICE_CLIENT_NICKNAME, &nick), 0u);
    EXPECT_EQ(std::string(nick), longName);
    voice_freeMemory(nick);

    ASSERT_EQ(voice_stopConnection(handler_, ""), 0u);
    // A stop asked for by the client ends with error 0.
    EXPECT_EQ(waitForEnd(), 0);
}

TEST_F(HostileServerTest, VoicePacketsWhoseLengthsLieAreDroppedAndTheConnectionGoesOn) {
    const std::string lies[] = {
        voicePacket(2, kOpus.size() + 1, kOpus),             // longer than what follows
        voicePacket(2, 0x1fff, kOpus),                       // the longest length, little data
        voicePacket(2, 0x4000 | kOpus.size(), kOpus),        // bits above the length field
        voicePacket(0x10000, kOpus.size(), kOpus),           // a session beyond 16 bits
        voicePacket(2, kOpus.size(), kOpus).substr(0, 3),    // cut inside the sequence
        std::string(1, static_cast<char>(kOpusPacketType << 5)) + "\xf4\x01",  // a varint cut short
    };
    // Client 2 has to exist before any voice packet is sent in its name.
    std::string script = acceptLogin() + user(2, "Cobra-UHF");
    for (const std::string& lie : lies) script += voiceTunnel(lie);
    // After the lies, one honest packet that ends a talk.
    script += voiceTunnel(voicePacket(2, kOpus.size() | kTerminatorBit, kOpus));
    ScriptedServer server(sendThenRead(script));
    connectTo(server);

    // The talk status of client 2, held in c, comes from the honest packet sent after every lie.
    // Seeing it shows the stream got past them all.
    EXPECT_TRUE(EventLog::instance().waitFor([&](const Events& events) {
        return std::any_of(events.begin(), events.end(), [&](const RecordedEvent& e) {
            return e.handler == handler_ && e.kind == "TalkStatusChanged" && e.c == 2;
        });
    }));
    // One log line per lie: each is dropped on its own, and none ends the connection.
    EXPECT_EQ(logLinesWith("dropped a malformed voice packet"), std::size(lies));
    int status = -1;
    ASSERT_EQ(voice_getConnectionStatus(handler_, &status), 0u);
    EXPECT_EQ(status, VOICE_STATUS_ESTABLISHED);
    ASSERT_EQ(voice_stopConnection(handler_, ""), 0u);
    EXPECT_EQ(waitForEnd(), 0);
}

TEST_F(HostileServerTest, AServerThatStopsAnsweringIsLeftInBoundedTime) {
    const auto silence = connectionTiming().silenceLimit;
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        bool tls;
        long long error;
        std::vector<int> statuses;
        milliseconds after;   // the earliest the client may give up
        const char* logLine;  // why it did
    } cases[] = {
        {"silent before the TLS handshake", nullptr, false, VOICE_ERR_TLS_FAILED, {1, 0},
         connectionTiming().handshake, "connection ended"},
        {"silent after the TLS handshake", [](SSL* ssl) { readUntilHangUp(ssl, false); }, true, VOICE_ERR_CONNECTION_LOST,
         {1, 2, 0}, silence, "has not answered"},
        {"silent in the session", sendThenRead(acceptLogin()), true, VOICE_ERR_CONNECTION_LOST,
         {1, 2, 3, 4, 0}, silence, "has not answered"},
        {"answering pings but never completing the login",
         [](SSL* ssl) {
             // Only root arrives, never ourselves or ServerSync, so the login stays incomplete
             // while answered pings keep the silence limit from firing.
             send(ssl, channel(0, "Root"));
             readUntilHangUp(ssl, true);
         },
         true, VOICE_ERR_CONNECTION_LOST, {1, 2, 3, 0}, connectionTiming().login, "did not complete the login"},
    };
    for (const Case& c : cases) {
        EventLog::instance().clear();
        std::chrono::steady_clock::time_point began;
        {
            ScriptedServer server(c.script, c.tls);
            // The clock starts with the server already listening, just before connecting, so it
            // measures only the client's wait.
            began = std::chrono::steady_clock::now();
            connectTo(server);
            EXPECT_EQ(waitForEnd(), c.error) << c.name;
        }
        // Taken after the server is destroyed, so took also includes the join.
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(statuses(), c.statuses) << c.name;
        // The client must not give up before its limit, and must give up within 3 s after it.
        EXPECT_GE(took, c.after) << c.name;
        EXPECT_LT(took, c.after + milliseconds(3000)) << c.name;
        EXPECT_EQ(logLinesWith(c.logLine), 1u) << c.name;
    }
}

TEST_F(HostileServerTest, AServerThatAnswersPingsKeepsTheConnection) {
    ScriptedServer server([](SSL* ssl) {
        send(ssl, acceptLogin());
        readUntilHangUp(ssl, true);
    });
    connectTo(server);
    ASSERT_EQ(EventLog::instance().waitForStatus(handler_, VOICE_STATUS_ESTABLISHED), 0);
    // Four silence limits, 3.2 s with SetUp's 800 ms, pass while the server answers pings sent
    // every 100 ms.
    std::this_thread::sleep_for(4 * connectionTiming().silenceLimit);
    int status = -1;
    ASSERT_EQ(voice_getConnectionStatus(handler_, &status), 0u);
    EXPECT_EQ(status, VOICE_STATUS_ESTABLISHED);
    ASSERT_EQ(voice_stopConnection(handler_, ""), 0u);
    EXPECT_EQ(waitForEnd(), 0);
}
