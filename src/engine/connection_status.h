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
// "Refused: wrong code word" or "Waiting 40 s: server connection limit".
// Without a working sound device that is said right after the state of the
// connections: "Connected, no sound device".
std::string ConnectionStatusText(const LinkSnapshot (&links)[3], int64_t retryInMs, int64_t budgetWaitMs,
                                 bool soundWorks = true);
