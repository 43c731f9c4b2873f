// A scripted TLS server that sends one bad message: the connection must end
// with a protocol error, having allocated nothing for an oversized one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "event_log.h"
#include "frame.h"
#include "identity.h"
#include "voice_lib.h"

using namespace voicelib;

namespace {

// Accepts one TLS client, sends it `bytes`, then waits for it to hang up.
class ScriptedServer {
public:
    explicit ScriptedServer(std::string bytes) : bytes_(std::move(bytes)) {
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
        thread_.join();
        close(listener_);
    }
    unsigned port() const { return port_; }

private:
    void serve() {
        const int fd = accept(listener_, nullptr, nullptr);
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context, cert_.get());
        SSL_CTX_use_PrivateKey(context, key_.get());
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            SSL_write(ssl, bytes_.data(), static_cast<int>(bytes_.size()));
            char sink[4096];
            while (SSL_read(ssl, sink, sizeof sink) > 0) {
            }
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
        close(fd);
    }

    std::string bytes_;
    PkeyPtr key_;
    X509Ptr cert_;
    int listener_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
};

std::string frameHeader(uint16_t type, uint32_t length) {
    std::string frame;
    appendFrame(frame, static_cast<MessageType>(type), "");
    frame[2] = static_cast<char>(length >> 24);
    frame[3] = static_cast<char>(length >> 16);
    frame[4] = static_cast<char>(length >> 8);
    frame[5] = static_cast<char>(length);
    return frame;
}

}  // namespace

TEST(HostileServer, BadMessageEndsTheConnectionWithAProtocolError) {
    std::string malformed;
    appendFrame(malformed, MessageType::ChannelState, "\xff\xff\xff\xff");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length over the cap", frameHeader(7, kMaxPayloadSize + 1)},
        {"length of 4 GiB", frameHeader(1, 0xffffffffu)},
        {"undecodable message", malformed},
    };
    char* identity = nullptr;
    ASSERT_EQ(voice_createIdentity(&identity), 0u);
    for (const Case& c : cases) {
        EventLog::instance().clear();
        const VoiceEvents events = EventLog::record();
        ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), 0u);
        VoiceHandlerId handler = 0;
        ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &handler), 0u);
        {
            ScriptedServer server(c.bytes);
            ASSERT_EQ(voice_startConnection(handler, identity, "127.0.0.1", server.port(), "Viper-UHF", nullptr, "",
                                            "pw"),
                      0u);
            EXPECT_EQ(EventLog::instance().waitForStatus(handler, VOICE_STATUS_DISCONNECTED),
                      static_cast<long long>(VOICE_ERR_PROTOCOL))
                << c.name;
        }
        EXPECT_EQ(statusesOf(EventLog::instance().of(handler)), (std::vector<int>{1, 2, 0})) << c.name;
        EXPECT_EQ(voice_destroyClientLib(), 0u);
    }
    voice_freeMemory(identity);
}
