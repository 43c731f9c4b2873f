#pragma once
// A TCP relay in front of the voice server's three ports that holds back
// what the server sends by a random delay of up to maxDelayMs for each
// piece (in order, as TCP keeps it): a network with jitter between a client
// and the server. It may also stall: for stallMs of every stallEveryMs it
// passes nothing, then hands over what it held at once, as a talker's
// machine that stalls sends its backlog. What the client sends passes at
// once.

#include <atomic>
#include <thread>

class JitterRelay {
public:
    JitterRelay() = default;
    JitterRelay(const JitterRelay&) = delete;
    JitterRelay& operator=(const JitterRelay&) = delete;
    ~JitterRelay();

    // Listens on three consecutive free ports in front of serverPort and the
    // next two; false when it cannot.
    bool Start(unsigned serverPort, int maxDelayMs, int stallEveryMs = 0, int stallMs = 0);
    // The first of the three ports: the one to give a client.
    unsigned port() const { return port_; }

private:
    void Run();

    unsigned serverPort_ = 0, port_ = 0;
    int maxDelayMs_ = 0;
    int stallEveryMs_ = 0, stallMs_ = 0;
    int listeners_[3] = {-1, -1, -1};
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
