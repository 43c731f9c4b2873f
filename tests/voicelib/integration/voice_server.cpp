#include "voice_server.h"

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

unsigned VoiceServer::port_ = 0;

namespace {

// Whether TCP and UDP on loopback both take the port now.
bool canBind(unsigned port) {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (!ok) return false;
    }
    return true;
}

int run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

// Below the kernel's range of ports for outgoing connections (32768 on):
// no connection of another program takes one between this check and the
// server's start, as one did when the kernel picked them.
unsigned freePort(unsigned count) {
    constexpr unsigned kLowest = 20000, kHighest = 32000;
    std::minstd_rand pick(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const unsigned base = kLowest + pick() % (kHighest - kLowest - count);
        bool all = true;
        for (unsigned i = 0; i < count && all; ++i) all = canBind(base + i);
        if (all) return base;
    }
    return 0;
}

bool enterOwnNetwork() {
    if (unshare(CLONE_NEWNET) == 0 && run("ip link set lo up") == 0) return true;
    std::perror("a network namespace of our own (run as root)");
    return false;
}

ScriptedVoiceServer::ScriptedVoiceServer(std::string options) : options_(std::move(options)) {
    if (options_.find("--radio-check ") == std::string::npos) options_ += " --no-radio-check";
    // The tests connect from loopback far more often than any squadron
    // does; only the tests of the autoban itself keep it.
    if (options_.find("--autoban ") == std::string::npos) options_ += " --autoban off";
    char folder[] = "/tmp/zelm-voice-test-XXXXXX";
    if (mkdtemp(folder)) dir_ = folder;
}

ScriptedVoiceServer::~ScriptedVoiceServer() {
    if (dir_.empty()) return;
    EXPECT_EQ(Run("stop"), 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

int ScriptedVoiceServer::Run(const std::string& arguments) const {
    return run(std::string(ZELM_VOICE_SERVER_SCRIPT) + " " + arguments + " --dir " + dir_ + " >/dev/null 2>&1");
}

bool ScriptedVoiceServer::Start(unsigned port) {
    return !dir_.empty() &&
           Run("start --port " + std::to_string(port) + " --word " + VoiceServer::kWord + " " + options_) == 0;
}

bool ScriptedVoiceServer::Kill() {
    return Signal(SIGKILL);
}

bool ScriptedVoiceServer::Hang(bool hung) {
    return Signal(hung ? SIGSTOP : SIGCONT);
}

bool ScriptedVoiceServer::Signal(int signal) const {
    std::ifstream file(dir_ + "/murmurd.pid");
    pid_t pid = -1;
    file >> pid;
    return pid > 0 && kill(pid, signal) == 0;
}

int ScriptedVoiceServer::LogCount(const std::string& text) const {
    std::ifstream file(dir_ + "/murmurd.log");
    int count = 0;
    for (std::string line; std::getline(file, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

void VoiceServer::SetUp() {
    port_ = freePort(3);
    ASSERT_NE(port_, 0u);
    server_ = std::make_unique<ScriptedVoiceServer>("--host '127.0.0.1 ::1' " + options_);
    ASSERT_TRUE(server_->Start(port_));
}

void VoiceServer::TearDown() { server_.reset(); }
