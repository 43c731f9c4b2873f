/*
 * Runs the relay on one background thread. Start binds three consecutive loopback listeners on a
 * random base port and opens a wake pipe, then Run polls the pipe, the listeners and every
 * connection pair. Each accepted client is paired with a new connection to the matching server
 * port. Client bytes go to the server at once; server bytes are queued per pair with a due time
 * and written to the client once it passes. The destructor sets stop_, wakes poll through the
 * pipe, joins the thread, then closes the listeners and the pipe.
 */
#include "jitter_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <list>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A listening TCP socket on the loopback port with a backlog of 4, or -1 when bind or listen
// fails.
int Listen(unsigned port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectTo(unsigned port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may write only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. A zero or negative result gives false.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// One client's connection and its way to the server.
struct Pair {
    int client = -1, server = -1;
    // Due times in this deque never decrease, so only its front needs checking.
    std::deque<std::pair<Clock::time_point, std::string>> held;  // from the server, due in order
    ~Pair() {
        close(client);
        close(server);
    }
};

}  // namespace

JitterRelay::~JitterRelay() {
    stop_ = true;
    // The byte makes poll in Run return at once, so it sees stop_ without waiting out its timeout.
    if (wake_[1] >= 0)
        (void)!write(wake_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    for (int fd : {listeners_[0], listeners_[1], listeners_[2], wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

bool JitterRelay::Start(unsigned serverPort, int maxDelayMs, int stallEveryMs, int stallMs) {
    serverPort_ = serverPort;
    maxDelayMs_ = maxDelayMs;
    stallEveryMs_ = stallEveryMs;
    stallMs_ = stallMs;
    std::mt19937 random(std::random_device{}());
    // Tries up to 50 random bases in 20000 to 49999. A base counts only when all three ports bind;
    // otherwise the ports already bound are closed and the next base is tried.
    for (int attempt = 0; attempt < 50 && listeners_[2] < 0; ++attempt) {
        const unsigned first = 20000 + random() % 30000;
        for (int i = 0; i < 3; ++i) {
            listeners_[i] = Listen(first + unsigned(i));
            if (listeners_[i] >= 0)
                continue;
            for (int j = 0; j < i; ++j) {
                close(listeners_[j]);
                listeners_[j] = -1;
            }
            break;
        }
        // Set on every attempt, so it holds the base of the attempt that bound all three.
        port_ = first;
    }
    if (listeners_[2] < 0 || pipe(wake_) != 0)
        return false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void JitterRelay::Run() {
    // A fixed seed makes the delays repeat the same way on every run.
    std::mt19937 random(12);
    std::uniform_int_distribution<int> delay(0, maxDelayMs_);
    std::list<Pair> pairs;
    char buffer[16384];
    const auto started = Clock::now();
    // When something that came at `at` may go on: after the stall it came in.
    auto afterStall = [&](Clock::time_point at) {
        // With stallEveryMs 1000 and stallMs 300, a chunk at 1250 ms after start is 250 ms into
        // its period, so it waits until 1300 ms; one at 1400 ms passes unchanged.
        if (stallEveryMs_ <= 0)
            return at;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count();
        const auto intoPeriod = since % stallEveryMs_;
        return intoPeriod < stallMs_ ? at + std::chrono::milliseconds(stallMs_ - intoPeriod) : at;
    };
    while (!stop_) {
        // Wake pipe at index 0, listeners at 1 to 3, then each pair's client and server from index
        // 4.
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}};
        for (int fd : listeners_)
            fds.push_back({fd, POLLIN, 0});
        for (Pair& pair : pairs) {
            fds.push_back({pair.client, POLLIN, 0});
            fds.push_back({pair.server, POLLIN, 0});
        }
        int waitMs = 100;
        const auto now = Clock::now();
        for (const Pair& pair : pairs) {
            if (!pair.held.empty()) {
                const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(pair.held.front().first - now);
                // Shortens the 100 ms wait to the earliest due chunk; the extra millisecond keeps
                // poll from returning just before it is due, and an overdue chunk gives 0.
                waitMs = std::max(0, std::min(waitMs, int(due.count()) + 1));
            }
        }
        poll(fds.data(), fds.size(), waitMs);
        // Pairs accepted below come after those polled, so that fds[4 + 2k]
        // and fds[5 + 2k] belong to the k-th pair polled.
        const size_t polled = pairs.size();
        for (int i = 0; i < 3; ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            const int client = accept4(listeners_[i], nullptr, nullptr, SOCK_CLOEXEC);
            // Listener i leads to serverPort plus i; when accept or connect fails, the client is
            // dropped.
            const int server = client >= 0 ? ConnectTo(serverPort_ + unsigned(i)) : -1;
            if (server < 0) {
                if (client >= 0)
                    close(client);
                continue;
            }
            Pair& pair = pairs.emplace_back();
            pair.client = client;
            pair.server = server;
        }
        size_t k = 0;
        for (auto it = pairs.begin(); it != pairs.end(); ++k) {
            Pair& pair = *it;
            bool open = true;
            const short fromClient = k < polled ? fds[4 + 2 * k].revents : 0;
            const short fromServer = k < polled ? fds[5 + 2 * k].revents : 0;
            // POLLHUP and POLLERR also lead to recv, whose zero or negative result closes the
            // pair.
            if (fromClient & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = recv(pair.client, buffer, sizeof buffer, 0);
                open = got > 0 && WriteAll(pair.server, buffer, size_t(got));
            }
            if (open && (fromServer & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = recv(pair.server, buffer, sizeof buffer, 0);
                if (got > 0) {
                    // A due time earlier than the last one held is raised to it, so no chunk
                    // overtakes another.
                    auto due = afterStall(Clock::now()) + std::chrono::milliseconds(delay(random));
                    if (!pair.held.empty() && due < pair.held.back().first)
                        due = pair.held.back().first;  // TCP keeps the order
                    pair.held.emplace_back(due, std::string(buffer, size_t(got)));
                } else {
                    open = false;
                }
            }
            // A failed write closes the pair, and what it still held is dropped with it.
            while (open && !pair.held.empty() && pair.held.front().first <= Clock::now()) {
                open = WriteAll(pair.client, pair.held.front().second.data(), pair.held.front().second.size());
                pair.held.pop_front();
            }
            // Erasing destroys the Pair, whose destructor closes both sockets.
            it = open ? std::next(it) : pairs.erase(it);
        }
    }
}
