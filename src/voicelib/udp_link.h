#pragma once
// The UDP socket of one connection's voice: bound to the address the TCP
// connection leaves from (so the server, which knows us by that address,
// takes our packets as ours), connected to the server's address and port,
// and marked as voice (DSCP EF) so that routers that care send it first.
// Non-blocking; used by the connection thread only.

#include <cstddef>
#include <cstdint>

namespace voicelib {

class UdpLink {
public:
    UdpLink() = default;
    ~UdpLink();
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    // Opens the socket beside the connected TCP socket tcpFd; false when
    // the system refused (the connection then keeps its voice on TCP).
    bool open(int tcpFd);
    int fd() const { return fd_; }
    // False when the datagram was not sent (a full buffer, an unreachable
    // port): the voice channel's pings find out what that means.
    bool send(const uint8_t* data, std::size_t size);
    // The next datagram into buffer: its size, or 0 when none is waiting.
    std::size_t receive(uint8_t* buffer, std::size_t capacity);

private:
    int fd_ = -1;
};

}  // namespace voicelib
