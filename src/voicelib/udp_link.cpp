#include "udp_link.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace voicelib {

namespace {
// DSCP 46, expedited forwarding: the class of interactive voice.
constexpr int kVoiceTos = 0xb8;
}  // namespace

UdpLink::~UdpLink() {
    if (fd_ >= 0) close(fd_);
}

bool UdpLink::open(int tcpFd) {
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (getsockname(tcpFd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(tcpFd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
        return false;
    }
    if (local.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&local)->sin_port = 0;
    } else if (local.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = 0;
    } else {
        return false;
    }
    fd_ = socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0) return false;
    const int tos = kVoiceTos;
    // Marking is a wish routers may ignore: its failure is no reason to stay on TCP.
    if (local.ss_family == AF_INET) {
        (void)setsockopt(fd_, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    } else {
        (void)setsockopt(fd_, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), localSize) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&peer), peerSize) != 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool UdpLink::send(const uint8_t* data, std::size_t size) {
    return fd_ >= 0 && ::send(fd_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

std::size_t UdpLink::receive(uint8_t* buffer, std::size_t capacity) {
    if (fd_ < 0) return 0;
    for (;;) {
        const ssize_t got = recv(fd_, buffer, capacity, MSG_TRUNC);
        if (got > 0 && static_cast<std::size_t>(got) <= capacity) return static_cast<std::size_t>(got);
        if (got > 0) continue;  // larger than any voice packet: not the server's
        // A refused port (ICMP) is reported once on the socket; the pings tell.
        if (got < 0 && errno == ECONNREFUSED) continue;
        if (got < 0 && errno == EINTR) continue;
        return 0;
    }
}

}  // namespace voicelib
