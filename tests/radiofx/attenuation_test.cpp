// The attenuation of a talker from the simulator's data and the outsiders
// setting, with its log line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "settings/settings_rules.h"
#include "radiofx/attenuation.h"

namespace {

// Feet in one nautical mile. Ranges in PeerData are in feet, so 40 nm is 40 × 6076.12 = 243044.8,
// logged as range(243044).
constexpr float FEET_PER_NM = 6076.12f;
// Flags of a peer that is airborne and has line of sight; rows without PEER_IS_AIRCRAFT stand for
// a talker on the ground.
constexpr uint32_t FLYING_IN_SIGHT = PEER_IS_AIRCRAFT | PEER_HAS_LOS;

// One row: whether the name and the peer's data were found, the peer's data, the radio index, the
// outsiders mode, and the expected attenuation and exact log line.
struct Case {
    const char* name;
    bool nameKnown, peerFound;
    PeerData peer;
    int radio;
    int32_t outsidersMode;
    int32_t att;
    const char* line;
};

// The own aircraft, in the same layout as `peer` (AGL, range in feet, flags). AWACS mode uses this
// range in place of the peer's: 3000 × 6076.12 = 18228360, the range in the awacs rows' log lines.
const PeerData OWN = {1000.9f, 3000.0f * FEET_PER_NM, 0};

// Without a name the result is -40 in every mode. An unknown peer gives 0 with HearAll and -40
// otherwise. A flying peer with sight goes by distance in every mode: at 40 nm, radio 1 gives -23,
// while radio 0, GUARD (2) and no radio (-1) all give -27. A range of 0 gives 0. With HearAll, an
// aircraft without sight still gives -40. AGL 1000.7 is logged as 1000.
const Case CASES[] = {
    {"no name", false, false, {}, 0, OutsidersNormal, -40, "CalculateAttenuation: failed to get name for ID(513)"},
    {"no name, hear all", false, false, {}, 0, OutsidersHearAll, -40,
     "CalculateAttenuation: failed to get name for ID(513)"},
    {"none: on the ground", true, true, {0, 0, PEER_HAS_LOS}, 0, OutsidersHearNone, -40,
     "CVoiceEngine::CalculateAttenuation - 2DHearNone, att(-40)"},
    {"none: flying", true, true, {1000, 40 * FEET_PER_NM, FLYING_IN_SIGHT}, 1, OutsidersHearNone, -23,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(243044), remote->HasLoS(t), att(-23)"},
    {"none: unknown", true, false, {}, 0, OutsidersHearNone, -40,
     "CVoiceEngine::CalculateAttenuation - , remote->HasLoS(f), att(-40)"},
    {"all: unknown", true, false, {}, 0, OutsidersHearAll, 0,
     "CVoiceEngine::CalculateAttenuation - 2DHearAll, remote(f), remote-AC(f)"},
    {"all: on the ground", true, true, {0, 0, 0}, 0, OutsidersHearAll, 0,
     "CVoiceEngine::CalculateAttenuation - 2DHearAll, remote(t), remote-AC(f)"},
    {"all: flying, no sight", true, true, {1000, 100, PEER_IS_AIRCRAFT}, 0, OutsidersHearAll, -40,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(100), remote->HasLoS(f), att(-40)"},
    {"normal: unknown", true, false, {}, 1, OutsidersNormal, -40,
     "CVoiceEngine::CalculateAttenuation - , remote->HasLoS(f), att(-40)"},
    {"normal: no sight", true, true, {1000, 100, PEER_IS_AIRCRAFT}, 1, OutsidersNormal, -40,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(100), remote->HasLoS(f), att(-40)"},
    {"normal: VHF 40 nm", true, true, {1000.7f, 40 * FEET_PER_NM, FLYING_IN_SIGHT}, 1, OutsidersNormal, -23,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(243044), remote->HasLoS(t), att(-23)"},
    {"normal: UHF 40 nm", true, true, {1000, 40 * FEET_PER_NM, FLYING_IN_SIGHT}, 0, OutsidersNormal, -27,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(243044), remote->HasLoS(t), att(-27)"},
    {"normal: GUARD is UHF", true, true, {1000, 40 * FEET_PER_NM, FLYING_IN_SIGHT}, 2, OutsidersNormal, -27,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(243044), remote->HasLoS(t), att(-27)"},
    {"normal: no radio is UHF", true, true, {1000, 40 * FEET_PER_NM, FLYING_IN_SIGHT}, -1, OutsidersNormal, -27,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(243044), remote->HasLoS(t), att(-27)"},
    {"normal: second seat", true, true, {1000, 0, FLYING_IN_SIGHT}, 0, OutsidersNormal, 0,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(0), remote->HasLoS(t), att(0)"},
    {"normal: on the ground is heard by path", true, true, {1000, 20 * FEET_PER_NM, PEER_HAS_LOS}, 1, OutsidersNormal, -11,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(121522), remote->HasLoS(t), att(-11)"},
    // As an AWACS: 30000 ft up, at the own aircraft's range (3000 nm: out of reach).
    {"awacs: on the ground", true, true, {0, 10, PEER_HAS_LOS}, 0, OutsidersAwacs, -40,
     "CVoiceEngine::CalculateAttenuation - 2DAWACS, range(18228360), remote->HasLoS(t), att(-40)"},
    {"awacs: no sight", true, true, {0, 10, 0}, 0, OutsidersAwacs, -40,
     "CVoiceEngine::CalculateAttenuation - 2DAWACS, range(18228360), remote->HasLoS(f), att(-40)"},
    {"awacs: flying", true, true, {1000, 40 * FEET_PER_NM, FLYING_IN_SIGHT}, 0, OutsidersAwacs, -27,
     "CVoiceEngine::CalculateAttenuation - normal/seat, AGL(1000), range(243044), remote->HasLoS(t), att(-27)"},
};

// Every row uses client 513 and OWN. It checks the attenuation and the exact log text, and
// `c.name` marks which row failed.
TEST(CalculateAttenuation, OutsidersCasesAndLogLines) {
    const ReceptionModel vhf = VhfModel(), uhf = UhfModel();
    for (const Case& c : CASES) {
        AttenuationQuery q;
        q.clientId = 513;
        q.nameKnown = c.nameKnown;
        q.peerFound = c.peerFound;
        q.peer = c.peer;
        q.own = OWN;
        q.radio = c.radio;
        q.outsidersMode = c.outsidersMode;
        const Attenuation result = CalculateAttenuation(q, vhf, uhf);
        EXPECT_EQ(result.att, c.att) << c.name;
        EXPECT_EQ(std::string(result.logLine), c.line) << c.name;
    }
}

// The peer's range of 5 and its height of 0 are ignored. The own range, 100 × 6076.12 = 607612 ft,
// and 30000 ft are passed with the own 1000 ft AGL to the UHF model's pathLoss. The result is also
// pinned to the plain number -19.
TEST(CalculateAttenuation, AwacsUsesOwnRangeAnd30000Feet) {
    const ReceptionModel vhf = VhfModel(), uhf = UhfModel();
    AttenuationQuery q;
    q.nameKnown = q.peerFound = true;
    q.peer = {0, 5, PEER_HAS_LOS};
    q.own = {1000, 100 * FEET_PER_NM, 0};
    q.outsidersMode = OutsidersAwacs;
    // 31000 ft total at 100 nm on UHF: 117.0 dB, -19.
    EXPECT_EQ(CalculateAttenuation(q, vhf, uhf).att, uhf.pathLoss(607612, 30000, 1000));
    EXPECT_EQ(CalculateAttenuation(q, vhf, uhf).att, -19);
}

// Huge, negative, NaN and infinite heights and ranges, for the peer and in the own data, must
// still give either -40 or a value from -30 to 0.
TEST(CalculateAttenuation, WildSimulatorValuesStayDefined) {
    const ReceptionModel vhf = VhfModel(), uhf = UhfModel();
    AttenuationQuery q;
    q.nameKnown = q.peerFound = true;
    q.own = {1e30f, -1e30f, 0};
    for (float v : {1e30f, -1e30f, NAN, INFINITY}) {
        q.peer = {v, v, FLYING_IN_SIGHT};
        const int32_t att = CalculateAttenuation(q, vhf, uhf).att;
        EXPECT_TRUE(att == -40 || (att >= -30 && att <= 0)) << v;
    }
}

}  // namespace
