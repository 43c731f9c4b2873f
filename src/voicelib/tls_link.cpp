/*
 * Brings up a TLS client link in two calls made in order. connect resolves the host and tries each
 * address with a non-blocking connect; handshake then layers OpenSSL on the socket it kept. Both
 * wait through waitFor, which polls the socket together with wakeFd_, so a stop request cuts the
 * wait short. After that, read and write turn OpenSSL results into Io through ioResult, and the
 * caller polls fd for WantRead or WantWrite.
 */
#include "tls_link.h"

#include "name_lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace voicelib {

// Changes the signal mask of the calling thread only.
void blockSigpipeOnThisThread() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

TlsLink::~TlsLink() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    if (fd_ >= 0) close(fd_);
}

bool TlsLink::waitFor(short events, Clock::time_point deadline) const {
    for (;;) {
        // The time left is recomputed on each pass, so retries after EINTR never run past the
        // deadline. Less than 1 ms left truncates to 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        const int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno != EINTR) return false;
        // A wake-up wins even when the socket is ready too. wakeFd_ is not read here, so later
        // waits also end at once while it stays readable.
        if (fds[1].revents) return false;
        if (n > 0 && fds[0].revents) return true;
    }
}

bool TlsLink::connect(const std::string& host, unsigned port, Clock::time_point deadline) {
    const AddressList found = lookUpStreamAddresses(host, port, deadline, wakeFd_);
    if (!found) return false;
    // The loop stops at the first address that connects, because fd_ is then set.
    for (const addrinfo* a = found.get(); a && fd_ < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Set before the wait because waitFor polls fd_.
        fd_ = fd;
        int error = 0;
        socklen_t length = sizeof error;
        // Writable only means the attempt finished; SO_ERROR tells whether it succeeded.
        const bool open = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
                          (errno == EINPROGRESS && waitFor(POLLOUT, deadline) &&
                           getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
        if (!open) {
            close(fd);
            fd_ = -1;
        }
    }
    if (fd_ < 0) return false;
    // Control messages are small and want to leave at once.
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool TlsLink::handshake(const std::string& host, EVP_PKEY* key, X509* cert, Clock::time_point deadline) {
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_ || !SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) ||
        SSL_CTX_use_certificate(context_, cert) != 1 || SSL_CTX_use_PrivateKey(context_, key) != 1) {
        return false;
    }
    // The peer is left unverified; peerFingerprint reports what was received.
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    // Partial writes let write report fewer bytes than asked. A moving buffer lets the retry after
    // WantWrite pass a different pointer to the same data.
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    ssl_ = SSL_new(context_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return false;
    in6_addr address;
    // Server name indication is sent only for host names, not for literal IPv4 or IPv6 addresses;
    // in6_addr has room for either.
    const bool literal = inet_pton(AF_INET, host.c_str(), &address) == 1 ||
                         inet_pton(AF_INET6, host.c_str(), &address) == 1;
    if (!literal) SSL_set_tlsext_host_name(ssl_, host.c_str());
    for (;;) {
        const Io io = ioResult(SSL_connect(ssl_));
        if (io == Io::Done) return true;
        if (io != Io::WantRead && io != Io::WantWrite) return false;
        if (!waitFor(io == Io::WantRead ? POLLIN : POLLOUT, deadline)) return false;
    }
}

std::string TlsLink::peerFingerprint() const {
    // get1 takes a reference, which X509_free gives back; with no certificate the result is an
    // empty string.
    X509* cert = ssl_ ? SSL_get1_peer_certificate(ssl_) : nullptr;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    std::string text;
    if (cert && X509_digest(cert, EVP_sha256(), digest, &size) == 1) {
        for (unsigned int i = 0; i < size; ++i) {
            char hex[4];
            // Only the first byte has no colon, so 32 digest bytes make 95 characters; hex holds
            // ":AB" plus its terminator.
            std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", digest[i]);
            text += hex;
        }
    }
    X509_free(cert);
    return text;
}

TlsLink::Io TlsLink::ioResult(int ret) {
    if (ret > 0) return Io::Done;
    const int error = SSL_get_error(ssl_, ret);
    // Read after SSL_get_error, which needs the queue as it was.
    ERR_clear_error();  // the thread's OpenSSL error queue must not grow
    switch (error) {
    case SSL_ERROR_WANT_READ: return Io::WantRead;
    case SSL_ERROR_WANT_WRITE: return Io::WantWrite;
    // The peer sent close_notify.
    case SSL_ERROR_ZERO_RETURN: return Io::Closed;
    default: return Io::Failed;
    }
}

TlsLink::Io TlsLink::read(uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    return ioResult(SSL_read_ex(ssl_, buffer, capacity, &got));
}

TlsLink::Io TlsLink::write(const char* data, std::size_t size, std::size_t& written) {
    return ioResult(SSL_write_ex(ssl_, data, size, &written));
}

void TlsLink::shutdown() {
    if (ssl_) SSL_shutdown(ssl_);
    ERR_clear_error();
}

}  // namespace voicelib
