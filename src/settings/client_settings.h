#pragma once
// The user's settings, with their defaults. The main window holds them; the
// voice engine and the radio sound read them, the voice threads included.
// They are written on the GUI thread: at start-up, before any connection, and
// later the login texts and the 3D-world flag (by the simulator link) and the
// ears (by the window). Of these, voice threads read the flag and the ears:
// those two are atomic.

#include "settings/settings_rules.h"

#include <atomic>
#include <cstdint>

struct ClientSettings {
    int32_t outsidersMode = OutsidersNormal;
    bool loudness = false, hoppingNoise = false, noEffects = false, keyHookEnabled = false;
    bool simInControl = false;  // the simulator drives the client
    int32_t serverPort = 9987;
    int32_t fuzzCount = 0;
    char loginServer[LOGIN_TEXT_SIZE] = {};
    char loginWord[LOGIN_TEXT_SIZE] = {};
    char loginNick[LOGIN_TEXT_SIZE] = {};
    bool selfBlock = false, halfDuplex = false;
    std::atomic<bool> in3DWorld{false};  // the simulator reports the player in its 3D world
    int32_t sidetoneMode = SidetoneOff;
    uint32_t sidetoneIndex = 0;
    uint8_t sidetoneFlag = 1;
    int32_t hissLevelDb = -4, humLevelDb = -5;
    // Settings file only: reconnect by itself after a loss, and the most
    // connections to one server host within two minutes (0: no limit).
    bool reconnect = true;
    int32_t connectionLimit = 9;
    // Settings file only: voice over UDP when it gets through ("auto"), or always over TCP ("tcp").
    bool voiceOverUdp = true;
    // Settings file only: where each radio is heard (RadioEar; the window
    // changes it, voice threads read it), and the longest transmission in
    // seconds before it is released (0: no limit).
    std::atomic<int32_t> radioEar[3]{};
    int32_t transmitLimitSeconds = 120;
};
