/*
 * Runs the benchmark's voice server through the ZELM_VOICE_SERVER_SCRIPT script: freeBasePort
 * finds three consecutive loopback ports, start makes a temporary folder and runs the script's
 * start command on them, and stop runs its stop command and removes the folder. stop does nothing
 * while folder_ is empty, before a folder was made or after an earlier stop, so the destructor may
 * call it again.
 */
#include "bench_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A port with the two after it free on loopback, or 0.
unsigned freeBasePort() {
    // Each try lets the kernel pick a base (port 0), then binds base+1 and base+2, which may be
    // taken; up to 50 tries.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fds[3];
        unsigned base = 0;
        bool all = true;
        for (unsigned i = 0; i < 3; ++i) {
            fds[i] = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(i ? base + i : 0));
            socklen_t length = sizeof address;
            all = all && bind(fds[i], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockname(fds[i], reinterpret_cast<sockaddr*>(&address), &length) == 0;
            if (i == 0) base = ntohs(address.sin_port);
        }
        for (int fd : fds) close(fd);
        // e.g. base 65534 would need 65536, past the last port, so it tries again.
        if (all && base + 2 <= 65535) return base;
    }
    return 0;
}

}  // namespace

bool BenchServer::start(const std::string& host) {
    host_ = host;
    port_ = freeBasePort();
    char folder[] = "/tmp/zelm-bench-server-XXXXXX";
    if (port_ == 0 || !mkdtemp(folder)) return false;
    folder_ = folder;
    const std::string command = std::string(ZELM_VOICE_SERVER_SCRIPT) + " start --word bench --port " +
                                std::to_string(port_) + " --host " + host_ + " --dir " + folder_ + " --no-radio-check >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not start the voice server\n");
        return false;
    }
    return true;
}

void BenchServer::stop() {
    if (folder_.empty()) return;
    std::system((std::string(ZELM_VOICE_SERVER_SCRIPT) + " stop --dir " + folder_ + " >/dev/null").c_str());
    std::system(("rm -rf " + folder_).c_str());
    folder_.clear();
}
