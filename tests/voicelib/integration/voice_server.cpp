#include "voice_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

unsigned VoiceServer::port_ = 0;

namespace {

bool canBind(unsigned port, unsigned& bound) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    bound = ntohs(address.sin_port);
    close(fd);
    return ok;
}

int run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

unsigned freePort(unsigned count) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        unsigned base = 0;
        if (!canBind(0, base) || base + count > 65535) continue;
        bool all = true;
        for (unsigned i = 1; i < count && all; ++i) {
            unsigned ignored;
            all = canBind(base + i, ignored);
        }
        if (all) return base;
    }
    return 0;
}

void VoiceServer::SetUp() {
    char folder[] = "/tmp/zelm-voice-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    port_ = freePort(3);
    ASSERT_NE(port_, 0u);
    const std::string command = std::string(ZELM_VOICE_SERVER_SCRIPT) + " start --port " + std::to_string(port_) +
                                " --word " + kWord + " --host '127.0.0.1 ::1' --dir " + dir_ + " >/dev/null";
    ASSERT_EQ(run(command), 0) << command;
}

void VoiceServer::TearDown() {
    if (dir_.empty()) return;
    EXPECT_EQ(run(std::string(ZELM_VOICE_SERVER_SCRIPT) + " stop --dir " + dir_ + " >/dev/null"), 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}
