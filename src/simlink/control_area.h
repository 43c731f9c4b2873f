#pragma once
// The byte layouts shared with the simulator, a separately built program:
// every offset, width and bit here is fixed. Little-endian, no padding.

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the areas are little-endian");

namespace simlink {

// Named objects of the simulator, in the session's IPC folder.
constexpr const char* SIMULATOR_MUTEX_NAME = "MORVANETALVEX-9B416580-DE23-11B2-A386-000C6E135DDE";
constexpr const char* CONTROL_AREA_NAME = "MorvaneRccSharedMemoryArea";
constexpr const char* STATUS_AREA_NAME = "MorvaneRcsSharedMemoryArea";

constexpr int PEER_CAPACITY = 96;
constexpr size_t AREA_TEXT_SIZE = 64;  // serverAddress, accessWord, callsign
constexpr size_t CONTROL_AREA_SIZE = 3700;  // the bytes the client reads; the area may be longer

// `PeerEntry::flags` bits; no other bit is read.
enum PeerFlags : uint32_t {
    HasLoS = 0x1,      // line of sight exists
    IsAircraft = 0x2,  // that player is flying in the 3D world
};

// `RadioClientStatus::statusFlags` bits; all others stay 0.
enum StatusFlags : uint32_t {
    ClientActive = 0x1,         // the client runs and follows the control area
    Connected = 0x2,            // the UHF voice connection is up
    ConnectFailed = 0x8000000,  // a connect the control area caused has failed
};

#pragma pack(push, 1)

// One radio of the control area: 0 UHF, 1 VHF, 2 GUARD.
struct RadioChannelControl {
    int32_t frequency;   // kHz; the channel is named by it in decimal
    int32_t volume;      // 0 (+6 dB) .. 10000 (-40 dB)
    uint8_t pushToTalk;  // nonzero while the simulator's key is pressed
    uint8_t receiverOn;  // zero: muted
    uint8_t unused[2];
};

// Another player as the simulator sees it; entry 0 is the player's own aircraft.
struct PeerEntry {
    float agl;       // feet above ground
    float range;     // feet; negative: never matches a lookup
    uint32_t flags;  // PeerFlags
    char name[24];   // callsign; NUL-terminated unless it fills the field
};

// Written by the simulator, read by the client.
struct RadioClientControl {
    uint8_t unused[4];
    char serverAddress[AREA_TEXT_SIZE];
    char accessWord[AREA_TEXT_SIZE];  // only the first 8 characters count
    char callsign[AREA_TEXT_SIZE];
    RadioChannelControl radios[3];
    uint8_t controlEnabled;  // zero: the client ignores everything but quitRequested
    uint8_t quitRequested;
    uint8_t in3DWorld;
    uint8_t agcEnabled;
    int32_t intercomVolume;  // 0..10000, also the sidetone volume
    int32_t peerCount;       // valid entries at the start of peers; not trusted beyond 0..96
    PeerEntry peers[PEER_CAPACITY];
};

// Written by the client, read by the simulator.
struct RadioClientStatus {
    uint32_t statusFlags;  // StatusFlags
};

#pragma pack(pop)

static_assert(sizeof(RadioChannelControl) == 12);
static_assert(offsetof(RadioChannelControl, volume) == 4);
static_assert(offsetof(RadioChannelControl, pushToTalk) == 8);
static_assert(offsetof(RadioChannelControl, receiverOn) == 9);

static_assert(sizeof(PeerEntry) == 36);
static_assert(offsetof(PeerEntry, range) == 4);
static_assert(offsetof(PeerEntry, flags) == 8);
static_assert(offsetof(PeerEntry, name) == 12);

static_assert(offsetof(RadioClientControl, serverAddress) == 4);
static_assert(offsetof(RadioClientControl, accessWord) == 68);
static_assert(offsetof(RadioClientControl, callsign) == 132);
static_assert(offsetof(RadioClientControl, radios) == 196);
static_assert(offsetof(RadioClientControl, controlEnabled) == 232);
static_assert(offsetof(RadioClientControl, quitRequested) == 233);
static_assert(offsetof(RadioClientControl, in3DWorld) == 234);
static_assert(offsetof(RadioClientControl, agcEnabled) == 235);
static_assert(offsetof(RadioClientControl, intercomVolume) == 236);
static_assert(offsetof(RadioClientControl, peerCount) == 240);
static_assert(offsetof(RadioClientControl, peers) == 244);
static_assert(sizeof(RadioClientControl) == CONTROL_AREA_SIZE);

static_assert(sizeof(RadioClientStatus) == 4);

}  // namespace simlink
