#pragma once
// The attenuation of a remote talker, from the simulator's data about both
// players and the "outsiders" setting. Pure: the caller gathers the inputs
// (voice nickname lookup, simulator peer lookup) and writes the returned log
// line. No allocation; safe on the voice library's threads.

#include <cstdint>

#include "radiofx/reception_model.h"

// A player as the simulator's peer table describes them.
struct PeerData {
    float agl = 0.0f;    // feet above ground
    float range = 0.0f;  // feet
    uint32_t flags = 0;
};
constexpr uint32_t PEER_HAS_LOS = 1;       // line of sight exists
constexpr uint32_t PEER_IS_AIRCRAFT = 2;   // flying in the 3D world

struct AttenuationQuery {
    uint16_t clientId = 0;
    bool nameKnown = false;          // the library gave the client's nickname
    bool peerFound = false;          // the simulator knows that nickname
    PeerData peer;                   // the talker, when peerFound
    PeerData own;                    // peers[0], the player's own aircraft
    int radio = -1;                  // 0 UHF, 1 VHF, 2 GUARD, -1 none
    int32_t outsidersMode = 3;       // OutsidersMode of the settings
};

constexpr int ATTENUATION_LINE_SIZE = 160;

struct Attenuation {
    int32_t att = -40;                        // 0 (full) .. -40 (not heard)
    char logLine[ATTENUATION_LINE_SIZE] = {};  // the line to log, always set
};

Attenuation CalculateAttenuation(const AttenuationQuery& query, const ReceptionModel& vhfModel,
                                 const ReceptionModel& uhfModel);
