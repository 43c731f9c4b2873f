#pragma once
// The one line the window's status box shows about the three connections.

#include "engine/radio_link.h"

#include <cstdint>
#include <string>

struct LinkSnapshot {
    LinkState state = LinkState::Idle;
    unsigned error = 0;
};

// `retryInMs` is the time to the next automatic reconnection and
// `budgetWaitMs` the time a connect waits for the server's connection limit,
// each -1 when there is none. For example "Connected", "Connected, GUARD
// lost: reconnecting in 4 s", "Connected, VHF connecting", "Connecting",
// "Connection lost: reconnecting in 1 s", "Refused: wrong code word" or
// "Waiting 40 s: server connection limit". While some radio is up, the
// radios lost come before those connecting, whatever order they came back
// in, and the wait comes last: "Connected, GUARD lost, UHF connecting:
// waiting 5 s: server connection limit". Without a working sound device that
// is said right after the first words, before any radio: "Connected, no
// sound device, GUARD lost: reconnecting in 1 s".
std::string ConnectionStatusText(const LinkSnapshot (&links)[3], int64_t retryInMs, int64_t budgetWaitMs,
                                 bool soundWorks = true);
