#pragma once
// An internet path on one machine: two network namespaces, "server side"
// and "client side", joined by a TUN device in each and a forwarder thread
// that carries every IP packet across after a delay with jitter (order
// kept, as most paths keep it) and drops some of those going from the
// server side to the client side, at random or in bursts (Gilbert-Elliott:
// a bad state that drops everything, entered and left at random). Both ends
// run the kernel's own TCP, so a lost segment costs what it costs on the
// internet. Needs root; the namespaces go with the process.
//
// The calling thread is moved between the namespaces (serverSide(),
// clientSide()); threads and child processes it starts stay where it was.

#include <atomic>
#include <thread>

class EmulatedPath {
public:
    static constexpr const char* kServerAddress = "10.77.0.1";
    static constexpr const char* kClientAddress = "10.77.0.2";

    EmulatedPath() = default;
    ~EmulatedPath();
    EmulatedPath(const EmulatedPath&) = delete;
    EmulatedPath& operator=(const EmulatedPath&) = delete;

    // Makes both sides and starts forwarding; false (with a line on stderr)
    // when it cannot. The calling thread ends up on the client side.
    bool start(int delayMs, int jitterMs);
    bool serverSide();
    bool clientSide();

    // Loss from the server side to the client side from now on: a share of
    // packets, dropped one by one (meanBurst 1) or in bursts of that mean length.
    void setLoss(double share, double meanBurst);

private:
    void forward();

    int serverNs_ = -1, clientNs_ = -1;
    int serverTun_ = -1, clientTun_ = -1;
    int delayMs_ = 0, jitterMs_ = 0;
    std::atomic<double> enterBad_{0}, leaveBad_{1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
