/*
 * Turns a query about a remote talker into an attenuation in dB plus one log line that describes
 * the case taken. The cases are tried in order: an unknown nickname, then "hear none" for a talker
 * not flying, then "hear all" for anyone not flying, and last the reception model's path loss,
 * applied only with line of sight. Every other path keeps the default of -40, so only "hear all"
 * and the line-of-sight case can give a louder result.
 */
#include "radiofx/attenuation.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "settings/settings_rules.h"

namespace {

// The simulator writes these floats; a NaN or a huge value must not make the
// conversion undefined.
int32_t TruncToInt32(float v) {
    if (std::isnan(v))
        return 0;
    // -2147483648 is exact in float, and 2147483647.0f rounds up to 2147483648, so these two tests
    // catch every value the cast could not represent.
    if (v <= -2147483648.0f)
        return INT32_MIN;
    if (v >= 2147483647.0f)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

Attenuation CalculateAttenuation(const AttenuationQuery& q, const ReceptionModel& vhfModel,
                                 const ReceptionModel& uhfModel) {
    Attenuation result;
    char* line = result.logLine;
    const size_t size = sizeof result.logLine;
    if (!q.nameKnown) {
        std::snprintf(line, size, "CalculateAttenuation: failed to get name for ID(%" PRIu64 ")",
                      static_cast<uint64_t>(q.clientId));
        return result;
    }
    const bool flying = q.peerFound && (q.peer.flags & PEER_IS_AIRCRAFT) != 0;
    if (q.peerFound && q.outsidersMode == OutsidersHearNone && !flying) {
        std::snprintf(line, size, "CVoiceEngine::CalculateAttenuation - 2DHearNone, att(%d)", -40);
        return result;
    }
    // Unlike the case above, this one does not need peerFound: with "hear all", a talker unknown
    // to the simulator is heard at 0 dB.
    if (q.outsidersMode == OutsidersHearAll && !flying) {
        result.att = 0;
        std::snprintf(line, size, "CVoiceEngine::CalculateAttenuation - 2DHearAll, remote(%c), remote-AC(%c)",
                      q.peerFound ? 't' : 'f', 'f');
        return result;
    }
    char description[96] = "";
    const bool los = q.peerFound && (q.peer.flags & PEER_HAS_LOS) != 0;
    if (q.peerFound) {
        const int32_t ownHeight = TruncToInt32(q.own.agl);
        int32_t height, distance;
        if (q.outsidersMode == OutsidersAwacs && !flying) {
            distance = TruncToInt32(q.own.range);
            height = 30000;
            std::snprintf(description, sizeof description, "2DAWACS, range(%d)", distance);
        } else {
            height = TruncToInt32(q.peer.agl);
            distance = TruncToInt32(q.peer.range);
            std::snprintf(description, sizeof description, "normal/seat, AGL(%d), range(%d)", height, distance);
        }
        if (los) {
            // Radio 1 takes the VHF model; 0, 2 and -1 all take the UHF one.
            const ReceptionModel& model = q.radio == 1 ? vhfModel : uhfModel;
            result.att = model.pathLoss(static_cast<float>(distance), static_cast<float>(height),
                                        static_cast<float>(ownHeight));
        }
    }
    std::snprintf(line, size, "CVoiceEngine::CalculateAttenuation - %s, remote->HasLoS(%c), att(%d)", description,
                  los ? 't' : 'f', result.att);
    return result;
}
