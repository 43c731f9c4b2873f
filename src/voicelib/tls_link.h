#pragma once
// A TLS client connection over non-blocking TCP. Used by one thread only.
// The waits in connect and handshake end early when wakeFd becomes readable
// (a stop request).

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace voicelib {

using Clock = std::chrono::steady_clock;

// Writing to a connection the peer has closed raises SIGPIPE, which ends the
// process unless handled. The signal is aimed at the writing thread: blocked
// there it stays pending and harmless, and the process's own handling of it
// is left alone. For every thread that writes to a socket.
void blockSigpipeOnThisThread();

class TlsLink {
public:
    enum class Io { Done, WantRead, WantWrite, Closed, Failed };

    explicit TlsLink(int wakeFd) : wakeFd_(wakeFd) {}
    ~TlsLink();
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    // TCP to the first address of host that answers before deadline.
    bool connect(const std::string& host, unsigned port, Clock::time_point deadline);
    // TLS with the client certificate. Servers are self-signed by custom, so
    // the server's certificate is not checked against authorities; its
    // fingerprint is there for the log.
    bool handshake(const std::string& host, EVP_PKEY* key, X509* cert, Clock::time_point deadline);
    // SHA-256 of the server's certificate as "AB:CD:...".
    std::string peerFingerprint() const;
    int fd() const { return fd_; }

    Io read(uint8_t* buffer, std::size_t capacity, std::size_t& got);
    Io write(const char* data, std::size_t size, std::size_t& written);
    // Sends close_notify without waiting for the answer.
    void shutdown();

private:
    // Waits until fd_ is ready for events: false on deadline or wake-up.
    bool waitFor(short events, Clock::time_point deadline) const;
    Io ioResult(int ret);

    int wakeFd_;
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

}  // namespace voicelib
