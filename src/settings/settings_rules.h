#pragma once
// How the text of an option becomes a setting. Pure rules, no toolkit.

#include <cstdint>
#include <string>

// How players outside the 3D world are heard ("outsiders").
enum OutsidersMode : int32_t {
    OutsidersHearNone = 0,
    OutsidersHearAll = 1,
    OutsidersAwacs = 2,
    OutsidersNormal = 3,
};

// How the player hears their own microphone ("tone").
enum SidetoneMode : int32_t {
    SidetoneOff = 0,
    SidetoneLoop = 1,
    SidetoneWave = 2,
};

// Where a radio is heard ("uhf-ear", "vhf-ear", "guard-ear").
enum RadioEar : int32_t {
    EarBoth = 0,
    EarLeft = 1,
    EarRight = 2,
};

constexpr int LOGIN_TEXT_SIZE = 64;  // loginServer, loginWord, loginNick
constexpr size_t LOGIN_WORD_MAX = 8;

// A volume in dB ("-3", "+2", "3dB") to the 0..10000 scale, where 0 is
// +6 dB and 10000 is silent. Reads a leading integer as sscanf's "%d" does
// (no integer gives 0) and clamps it to -6..+6.
int32_t DbToVolume(const char* text);

// A numeric option: an optional sign and decimal digits (the empty text
// included, which gives 0). Values beyond the 32-bit range saturate.
// Returns false, leaving `value` alone, for any other text.
bool ParseNumericText(const std::string& text, int32_t& value);

// "fuzz" is kept within 1..15.
int32_t ClampFuzzCount(int32_t value);

// "hum-level" and "hiss-level" are taken only within -40..-1 dB.
bool IsNoiseLevelDb(int32_t value);

// The "tone" text: "loop..." gives SidetoneLoop, "wave..." SidetoneWave
// (case-sensitive). A fifth character ':' followed by an unsigned number
// sets `index`. Returns false, leaving both alone, for any other text.
bool ParseToneRule(const std::string& text, int32_t& mode, uint32_t& index);

// The code word keeps at most its first 8 characters.
void CopyLoginWord(char (&word)[LOGIN_TEXT_SIZE], const std::string& text);

// Copies a login text into its member, cut to 63 characters, terminated.
void CopyLoginText(char (&member)[LOGIN_TEXT_SIZE], const std::string& text);

// "none", "all", "awacs" in any case; any other text is OutsidersNormal.
int32_t OutsidersModeFromText(const std::string& text);

// The settings file's keys of the radios' ears, UHF, VHF, GUARD.
extern const char* const EAR_SETTING_KEYS[3];

// "left", "right" or "both" in any case into `ear`; false, leaving it
// alone, for any other text.
bool ParseEarText(const std::string& text, int32_t& ear);

// "left", "right" or "both": the text the settings file and the voice
// library take.
const char* EarText(int32_t ear);
