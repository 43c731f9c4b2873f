#pragma once
// The wait before the next automatic reconnection: about 1 s after a loss,
// doubling with each failed attempt up to 30 s, spread a little so that a
// squadron cut off together does not come back in lockstep.

#include <cstdint>

// `attempt` counts from 0; `spread` is a random number in [-1, 1] that moves
// the delay by up to a tenth either way.
int64_t RetryDelayMs(int attempt, double spread);
