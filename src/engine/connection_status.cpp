/*
 * Builds the status box's line from the three radios' states. One pass collects which radios are
 * up, lost, failed or connecting, and the first matching case then decides the line: some radio
 * up, then some lost or waiting to retry, then a connection-limit wait, then a failed radio, then
 * connecting or nothing.
 */
#include "engine/connection_status.h"

#include "engine/connection_end.h"
#include "settings/radio_names.h"

namespace {

// Rounds up to whole seconds so a wait never reads shorter than it is: 4001 ms gives "5 s" and 1
// ms gives "1 s".
std::string Seconds(int64_t ms) {
    return std::to_string((ms + 999) / 1000) + " s";
}

}  // namespace

std::string ConnectionStatusText(const LinkSnapshot (&links)[3], int64_t retryInMs, int64_t budgetWaitMs,
                                 bool soundWorks) {
    std::string down, connecting;
    bool anyUp = false, anyLoss = false;
    const LinkSnapshot* failed = nullptr;
    for (int radio = 0; radio < 3; ++radio) {
        const LinkState state = links[radio].state;
        anyUp = anyUp || state == LinkState::Established;
        if (state == LinkState::Connecting)
            connecting += (connecting.empty() ? "" : " and ") + std::string(RadioName(radio));
        const bool loss = state == LinkState::Lost || state == LinkState::WaitingToRetry;
        anyLoss = anyLoss || loss;
        if (state == LinkState::Failed && !failed)
            failed = &links[radio];
        // Radios still idle or connecting are not down yet.
        if (loss || state == LinkState::Failed)
            down += (down.empty() ? "" : " and ") + std::string(RadioName(radio));
    }
    // A connection-limit wait outranks a pending retry; with neither, the tail stays empty.
    std::string why;
    if (budgetWaitMs >= 0)
        why = "waiting " + Seconds(budgetWaitMs) + ": server connection limit";
    else if (retryInMs >= 0)
        why = "reconnecting in " + Seconds(retryInMs);
    const std::string tail = why.empty() ? "" : ": " + why;
    const std::string sound = soundWorks ? "" : ", no sound device";

    if (anyUp) {
        const std::string lost = down.empty() ? "" : ", " + down + " lost";
        const std::string coming = connecting.empty() ? "" : ", " + connecting + " connecting";
        // The reason is added only when some radio is lost, so "Connected, VHF connecting" shows
        // no pending wait.
        return "Connected" + sound + lost + coming + (lost.empty() ? "" : tail);
    }
    if (anyLoss)
        return "Connection lost" + sound + tail;
    if (budgetWaitMs >= 0)
        return "Waiting " + Seconds(budgetWaitMs) + ": server connection limit" + sound;
    if (failed)
        return DescribeConnectionEnd(failed->error).text + sound + tail;
    return (connecting.empty() ? "No connection" : "Connecting") + sound;
}
