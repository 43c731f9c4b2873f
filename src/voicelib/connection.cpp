/*
 * Runs one server connection on a thread of its own. start launches run, which reaches the server,
 * does the TLS handshake, checks the server's fingerprint, then sends the login and loops in
 * exchange until a stop, a failure or a time-out. The status ends as disconnected, with the
 * reason. Callers hand over framed messages through send (queue_ under queueMutex_) and ask for a
 * stop through stopRequested_. Both wake the thread through the eventfd, which exchange polls
 * together with the TLS socket and the UDP socket. lifecycleMutex_ serialises start and
 * stopAndWait, so an old thread is always joined before a new one is assigned.
 */
#include "connection.h"

#include <openssl/crypto.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "connection_timing.h"
#include "result_text.h"
#include "session.h"
#include "thread_role.h"
#include "tls_link.h"
#include "voice_link.h"

namespace voicelib {

namespace {

// The size of one read from the link. It lives on exchange's stack as its read buffer.
constexpr std::size_t kReadChunk = 16 * 1024;

// Milliseconds of Clock since Clock's epoch, used as the timestamp in each ping.
uint64_t nowMilliseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace

// Members are built in declaration order, and wakeFd_ is declared before audio_, so audio_
// receives a made descriptor. If eventfd fails, the value is -1, which valid() reports.
Connection::Connection(VoiceHandlerId handler, const VoiceEvents& events)
    : reporter_(handler, events), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), audio_(reporter_, wakeFd_) {}

// The thread is ended first so nothing uses audio_ any more. The audio is then closed before the
// descriptor, because the transmit path may still write to it.
Connection::~Connection() {
    stopAndWait();
    // The transmit path writes to wakeFd_ until its device is closed.
    audio_.closeAll();
    if (wakeFd_ >= 0) close(wakeFd_);
}

// Adds 1 to the eventfd counter, which makes the thread's poll return. The write's result is
// deliberately discarded.
void Connection::wake() {
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

// Checked under lifecycleMutex_, so two starts cannot both pass the status test.
unsigned Connection::start(ConnectRequest request, PkeyPtr key, X509Ptr cert) {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (reporter_.status() != VOICE_STATUS_DISCONNECTED) return VOICE_ERR_ALREADY_CONNECTED;
    // A thread that ended by itself is still joinable. Assigning a new std::thread over a joinable
    // one would call std::terminate.
    if (thread_.joinable()) thread_.join();  // the previous connection, already ended
    uint64_t drained;
    (void)!read(wakeFd_, &drained, sizeof drained);
    {
        std::lock_guard<std::mutex> queueLock(queueMutex_);
        queue_.clear();
    }
    stopRequested_ = false;
    model_.clearServerState();
    // Voice left from the previous connection's end is not sent now.
    audio_.transmitter().drain([](const VoicePacketSlot&) {});
    reporter_.markConnecting();
    thread_ = std::thread(&Connection::run, this, std::move(request), std::move(key), std::move(cert));
    return VOICE_OK;
}

// Does not wait. The thread sees the flag at the top of its loop or after a read, and then reports
// status 0.
unsigned Connection::stop() {
    if (reporter_.status() == VOICE_STATUS_DISCONNECTED) return VOICE_ERR_NOT_CONNECTED;
    stopRequested_ = true;
    wake();
    return VOICE_OK;
}

// Also harmless on a handler never started: nothing is joinable, and start resets the flag.
void Connection::stopAndWait() {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    stopRequested_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
}

void Connection::expectFingerprint(const std::string& fingerprint) {
    std::lock_guard<std::mutex> lock(fingerprintMutex_);
    expectedFingerprint_ = fingerprint;
}

std::string Connection::seenFingerprint() const {
    std::lock_guard<std::mutex> lock(fingerprintMutex_);
    return seenFingerprint_;
}

// The seen fingerprint is recorded even when nothing is expected. An empty expectation accepts any
// server. The comparison ignores case, so "AB12" matches "ab12".
bool Connection::trustedServer(const std::string& fingerprint) {
    std::lock_guard<std::mutex> lock(fingerprintMutex_);
    seenFingerprint_ = fingerprint;
    // Hex digits: a fingerprint copied in lower case is the same one.
    return expectedFingerprint_.empty() || strcasecmp(expectedFingerprint_.c_str(), fingerprint.c_str()) == 0;
}

// Both connecting and connected (login not yet complete) give VOICE_ERR_CONNECTING.
unsigned Connection::readiness() const {
    const int status = reporter_.status();
    if (status == VOICE_STATUS_DISCONNECTED) return VOICE_ERR_NOT_CONNECTED;
    return status == VOICE_STATUS_ESTABLISHED ? VOICE_OK : VOICE_ERR_CONNECTING;
}

unsigned Connection::send(MessageType type, const std::string& payload) {
    const unsigned ready = readiness();
    if (ready != VOICE_OK) return ready;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The frame is appended to queue_. On its next pass, exchange moves the whole queue into
        // pending.
        appendFrame(queue_, type, payload);
    }
    wake();
    return VOICE_OK;
}

void Connection::run(ConnectRequest request, PkeyPtr key, X509Ptr cert) {
    markConnectionThread();
    blockSigpipeOnThisThread();
    unsigned end = VOICE_OK;
    try {
        reporter_.setStatus(VOICE_STATUS_CONNECTING, VOICE_OK);
        // A copy taken once per connection, so a later setConnectionTiming does not change the
        // deadlines of a running one.
        const ConnectionTiming timing = connectionTiming();
        TlsLink link(wakeFd_);
        if (!link.connect(request.host, request.port, Clock::now() + timing.connect)) {
            end = VOICE_ERR_CANNOT_CONNECT;
        } else if (!link.handshake(request.host, key.get(), cert.get(), Clock::now() + timing.handshake)) {
            end = VOICE_ERR_TLS_FAILED;
        } else if (!trustedServer(link.peerFingerprint())) {
            // Left before the login: an impostor learns no password.
            reporter_.log(VOICE_LOG_WARNING, "server %s:%u shows another certificate than expected",
                          request.host.c_str(), request.port);
            link.shutdown();
            end = VOICE_ERR_SERVER_CHANGED;
        } else {
            reporter_.log(VOICE_LOG_INFO, "server %s:%u certificate SHA-256 %s", request.host.c_str(), request.port,
                          link.peerFingerprint().c_str());
            reporter_.setStatus(VOICE_STATUS_CONNECTED, VOICE_OK);
            // The login is built before the password is wiped. Its copy in pending is wiped in
            // exchange as it is written.
            std::string pending = Session::loginMessages(request.nickname, request.password);
            OPENSSL_cleanse(request.password.data(), request.password.size());
            VoiceLink voice(reporter_, model_, audio_);
            voice.udp().open(link.fd(), udpAllowed_.load());
            Session session(reporter_, model_, &voice);
            end = exchange(link, session, voice, pending, timing);
            link.shutdown();
            voice.logTotals();
            voice.endAll();
        }
    } catch (const std::bad_alloc&) {
        end = VOICE_ERR_OUT_OF_MEMORY;
    } catch (...) {
        end = VOICE_ERR_INTERNAL;
    }
    OPENSSL_cleanse(request.password.data(), request.password.size());
    // While stopping, any failure code becomes VOICE_OK, so a requested stop is never reported as
    // an error.
    if (stopRequested_) end = VOICE_OK;  // whatever broke while stopping
    model_.clearServerState();
    if (end != VOICE_OK) reporter_.log(VOICE_LOG_WARNING, "connection ended: %s", resultText(end));
    reporter_.setStatus(VOICE_STATUS_DISCONNECTED, end);
}

// Moves messages both ways until the connection ends; returns why.
unsigned Connection::exchange(TlsLink& link, Session& session, VoiceLink& voice, std::string& pending,
                              const ConnectionTiming& timing) {
    FrameReader reader;
    uint8_t buffer[kReadChunk];
    auto lastHeard = Clock::now();
    auto nextPing = lastHeard + timing.pingInterval;
    const auto loginDeadline = lastHeard + timing.login;
    auto handle = [&session](uint16_t type, const uint8_t* payload, std::size_t size) {
        return session.handle(type, payload, size);
    };
    // Each pass gathers queued messages and voice, writes, then reads everything available. It
    // checks silence, the login deadline and the ping time, then polls until the earliest of its
    // deadlines.
    for (;;) {
        if (stopRequested_) return VOICE_OK;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            // Bytes left unwritten by the previous pass stay ahead of the new messages, so frames
            // keep their order.
            pending += queue_;
            queue_.clear();
        }
        voice.sendQueued(pending);
        voice.udp().service(Clock::now(), pending);
        voice.expire(Clock::now());
        bool wantWrite = false;
        // On WantRead, TLS needs input before it can write. wantWrite stays false, so poll waits
        // for input only.
        while (!pending.empty()) {
            std::size_t written = 0;
            const TlsLink::Io io = link.write(pending.data(), pending.size(), written);
            if (io == TlsLink::Io::Done) {
                // The login carries the password: wipe what has gone out.
                OPENSSL_cleanse(pending.data(), written);
                pending.erase(0, written);
            } else if (io == TlsLink::Io::WantWrite || io == TlsLink::Io::WantRead) {
                wantWrite = io == TlsLink::Io::WantWrite;
                break;
            } else {
                return VOICE_ERR_CONNECTION_LOST;
            }
        }
        // Reads until TLS has nothing more. Each read that returns data resets lastHeard.
        // reader.feed hands complete frames to session.handle, and a code other than VOICE_OK from
        // it ends the connection with that code.
        for (;;) {
            std::size_t got = 0;
            const TlsLink::Io io = link.read(buffer, sizeof buffer, got);
            if (io == TlsLink::Io::WantRead) break;
            if (io == TlsLink::Io::WantWrite) {
                wantWrite = true;
                break;
            }
            if (io != TlsLink::Io::Done) return VOICE_ERR_CONNECTION_LOST;
            lastHeard = Clock::now();
            const unsigned code = reader.feed(buffer, got, handle);
            if (code != VOICE_OK) return code;
            if (stopRequested_) return VOICE_OK;
        }
        const auto now = Clock::now();
        // For example, with silenceLimit at 30000 ms, a server last heard 30001 ms ago ends the
        // connection.
        if (now - lastHeard > timing.silenceLimit) {
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastHeard);
            reporter_.log(VOICE_LOG_WARNING, "the server has not answered for %lld ms",
                          static_cast<long long>(silent.count()));
            return VOICE_ERR_CONNECTION_LOST;
        }
        const bool loggingIn = reporter_.status() != VOICE_STATUS_ESTABLISHED;
        if (loggingIn && now > loginDeadline) {
            reporter_.log(VOICE_LOG_WARNING, "the server did not complete the login");
            return VOICE_ERR_CONNECTION_LOST;
        }
        // continue skips the poll, so the ping just queued is written at once on the next pass.
        if (now >= nextPing) {
            pending += Session::pingMessage(nowMilliseconds(), voice.udp().statistics());
            nextPing = now + timing.pingInterval;
            continue;
        }
        // The wake time is the earliest of: the next ping, the UDP link's next wake, the end of a
        // talk, and, while logging in, the login deadline.
        auto wakeAt = std::min(nextPing, voice.udp().nextWake());
        auto talkEnd = nextPing;
        if (voice.nextExpiry(talkEnd) && talkEnd < wakeAt) wakeAt = talkEnd;
        if (loggingIn && loginDeadline < wakeAt) wakeAt = loginDeadline;
        // Never negative: poll would take that as "no time-out".
        const auto wait =
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1);
        pollfd fds[3] = {{link.fd(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                         {wakeFd_, POLLIN, 0},
                         {voice.udp().fd(), POLLIN, 0}};
        // The UDP descriptor is polled only when it is open (0 or more). poll's result is not
        // checked; the next pass tries every source again.
        poll(fds, voice.udp().fd() >= 0 ? 3 : 2, static_cast<int>(wait));
        // Reading the eventfd resets its counter; otherwise every later poll would return at once.
        if (fds[1].revents & POLLIN) {
            uint64_t drained;
            (void)!read(wakeFd_, &drained, sizeof drained);
        }
        // An error (a refused port, reported by ICMP) is taken by reading, or
        // poll would report it at once again and again.
        if (fds[2].revents & (POLLIN | POLLERR)) voice.receiveUdp(Clock::now());
    }
}

}  // namespace voicelib
