/*
 * Gives the reconnection wait: 1000 ms doubled per attempt, capped at 30000, then scaled by
 * spread.
 */
#include "engine/retry_delay.h"

#include <algorithm>

int64_t RetryDelayMs(int attempt, double spread) {
    const int64_t kFirstMs = 1000, kLongestMs = 30000;
    // Attempt 5 gives 32000, capped to 30000.
    const int64_t base = std::min(kLongestMs, kFirstMs << std::min(std::max(attempt, 0), 5));
    const double factor = 1.0 + 0.1 * std::clamp(spread, -1.0, 1.0);
    return std::min(kLongestMs, static_cast<int64_t>(static_cast<double>(base) * factor));
}
