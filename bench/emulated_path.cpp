/*
 * Builds the emulated path: start runs makeSide twice, each moving the calling thread into a new
 * network namespace, opening a TUN device there and configuring it with ip, then starts forward on
 * its own thread. forward reads packets from both TUN devices, holds each in a queue per direction
 * with a due time, and writes it to the other device when due. serverSide and clientSide move the
 * calling thread with setns; setLoss changes atomic probabilities that forward reads on each
 * server-to-client packet.
 */
#include "emulated_path.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int openTun(const char* name) {
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    ifreq request{};
    // IFF_NO_PI makes each read and write one bare IP packet, which forward copies across
    // unchanged.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A new namespace for the calling thread with loopback and the TUN device
// name holding address; its namespace descriptor, or -1.
int makeSide(const char* name, const char* address, int& tun) {
    // The second call unshares again from inside the first new namespace, so the two sides are
    // separate.
    if (unshare(CLONE_NEWNET) != 0) return -1;
    tun = openTun(name);
    const std::string device(name);
    const std::string setup = "ip link set lo up && ip addr add " + std::string(address) + "/24 dev " + device +
                              " && ip link set " + device + " up";
    if (tun < 0 || std::system(setup.c_str()) != 0) return -1;
    // thread-self, not self: unshare moved only this thread.
    return open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

struct Held {
    Clock::time_point due;
    std::vector<uint8_t> packet;
};

}  // namespace

EmulatedPath::~EmulatedPath() {
    stop_ = true;
    // Joined before the descriptors close, so forward never uses a closed one.
    if (thread_.joinable()) thread_.join();
    for (int fd : {serverTun_, clientTun_, serverNs_, clientNs_}) {
        if (fd >= 0) close(fd);
    }
}

bool EmulatedPath::start(int delayMs, int jitterMs) {
    delayMs_ = delayMs;
    jitterMs_ = jitterMs;
    serverNs_ = makeSide("zelm-srv", kServerAddress, serverTun_);
    clientNs_ = makeSide("zelm-cli", kClientAddress, clientTun_);
    if (serverNs_ < 0 || clientNs_ < 0) {
        std::perror("the emulated path's namespaces (run as root)");
        return false;
    }
    thread_ = std::thread(&EmulatedPath::forward, this);
    return true;
}

bool EmulatedPath::serverSide() { return setns(serverNs_, CLONE_NEWNET) == 0; }
bool EmulatedPath::clientSide() { return setns(clientNs_, CLONE_NEWNET) == 0; }

void EmulatedPath::setLoss(double share, double meanBurst) {
    // In the long run the bad state holds share of the time and lasts meanBurst packets.
    const double leave = 1.0 / meanBurst;
    leaveBad_ = leave;
    // e.g. share 0.05, meanBurst 4: leave 0.25, enter 0.0125/0.95 ≈ 0.0132, and the bad state's
    // long-run share is 0.0132/(0.0132+0.25) ≈ 0.05.
    enterBad_ = share >= 1 ? 1.0 : share * leave / (1 - share);
}

void EmulatedPath::forward() {
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0, 1);
    std::deque<Held> toClient, toServer;
    Clock::time_point lastToClient{}, lastToServer{};
    bool bad = false;
    uint8_t buffer[65536];
    auto due = [&](Clock::time_point& last) {
        const double jitter = (unit(random) * 2 - 1) * jitterMs_;
        auto at = Clock::now() + std::chrono::microseconds(static_cast<long>((delayMs_ + jitter) * 1000));
        // e.g. delay 40, jitter 10: due 30-50 ms after reading, but never before the previous
        // packet in that direction.
        if (at < last) at = last;  // order kept
        last = at;
        return at;
    };
    while (!stop_) {
        pollfd fds[2] = {{serverTun_, POLLIN, 0}, {clientTun_, POLLIN, 0}};
        // Wakes at least every 20 ms to see stop_, sooner when a held packet is due; an overdue
        // one gives 0.
        int wait = 20;
        const auto now = Clock::now();
        for (auto* queue : {&toClient, &toServer}) {
            if (queue->empty()) continue;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(queue->front().due - now).count();
            wait = std::max<int>(0, std::min<int>(wait, static_cast<int>(ms)));
        }
        poll(fds, 2, wait);
        ssize_t got;
        while ((got = read(serverTun_, buffer, sizeof buffer)) > 0) {
            // One state step per packet read; a packet read in the bad state is dropped.
            // Client-to-server packets are never dropped.
            bad = bad ? unit(random) >= leaveBad_.load() : unit(random) < enterBad_.load();
            if (!bad) toClient.push_back({due(lastToClient), std::vector<uint8_t>(buffer, buffer + got)});
        }
        while ((got = read(clientTun_, buffer, sizeof buffer)) > 0) {
            toServer.push_back({due(lastToServer), std::vector<uint8_t>(buffer, buffer + got)});
        }
        const auto later = Clock::now();
        while (!toClient.empty() && toClient.front().due <= later) {
            (void)!write(clientTun_, toClient.front().packet.data(), toClient.front().packet.size());
            toClient.pop_front();
        }
        while (!toServer.empty() && toServer.front().due <= later) {
            (void)!write(serverTun_, toServer.front().packet.data(), toServer.front().packet.size());
            toServer.pop_front();
        }
    }
}
