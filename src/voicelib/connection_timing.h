#pragma once
// The time limits of every connection. Tests shorten them, so that a server
// that stops answering is found out in a moment instead of half a minute.

#include <chrono>

namespace voicelib {

struct ConnectionTiming {
    // Reaching the server (name look-up included) must fail within 5 s, so
    // that a missing server is reported while the caller still waits.
    std::chrono::milliseconds connect{4000};
    std::chrono::milliseconds handshake{10000};
    // From the secure channel to the server's complete state: a server that
    // answers pings but never finishes the login does not hold us forever.
    std::chrono::milliseconds login{30000};
    // Mumble servers drop a client silent for 30 s; we ping well within that
    // and give up on a server that has not answered for as long.
    std::chrono::milliseconds pingInterval{5000};
    std::chrono::milliseconds silenceLimit{30000};
};

// The limits a connection starting now uses.
ConnectionTiming connectionTiming();
// Replaces them for connections started from now on.
void setConnectionTiming(const ConnectionTiming& timing);

}  // namespace voicelib
