/*
 * Parses and clamps setting texts into the values ClientSettings holds: volume from decibels,
 * plain numbers, sidetone rules, login texts, outsider modes and ears. The number readers saturate
 * or reject instead of overflowing. Login texts are cut to fit their fixed buffers and are always
 * terminated.
 */
#include "settings/settings_rules.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// Reads an optional sign and digits from `p`, saturating at the 32-bit
// range. Returns false when there are no digits.
bool ReadLeadingInteger(const char* p, int32_t& value) {
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), int64_t(INT32_MAX) + 1);
    int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, INT32_MIN, INT32_MAX));
    return true;
}

bool IsSignedDigits(const std::string& text) {
    // Empty text and a lone sign pass this check; ParseNumericText reads them as 0.
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// An unsigned decimal number (optional '+') that fits 32 bits; `value` is
// written only on success.
bool ParseUnsigned32(const std::string& text, uint32_t& value) {
    size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
    if (i == text.size())
        return false;
    uint64_t parsed = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        parsed = parsed * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after every digit, so parsed never grows past ten times UINT32_MAX plus 9.
        if (parsed > UINT32_MAX)
            return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

}  // namespace

int32_t DbToVolume(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    int32_t db = 0;
    if (!ReadLeadingInteger(p, db))
        db = 0;
    // Examples: "3" gives (6 - 3) x 217.39, rounded to 652; "-6" gives 2609; "6" gives 0; text
    // without digits counts as 0 dB and gives 1304.
    db = std::clamp(db, -6, 6);
    float raw = static_cast<float>(6 - db) * 10000.0f * 0.02173913f;
    return static_cast<int32_t>(std::lround(raw));
}

bool ParseNumericText(const std::string& text, int32_t& value) {
    if (!IsSignedDigits(text))
        return false;
    int32_t parsed = 0;  // a sign alone, or the empty text, reads as 0
    ReadLeadingInteger(text.c_str(), parsed);
    value = parsed;
    return true;
}

int32_t ClampFuzzCount(int32_t value) {
    return std::clamp(value, 1, 15);
}

bool IsNoiseLevelDb(int32_t value) {
    return value >= -40 && value <= -1;
}

bool ParseToneRule(const std::string& text, int32_t& mode, uint32_t& index) {
    // Only the first four characters choose the mode. Anything after them that does not start with
    // ':' is ignored.
    if (text.compare(0, 4, "loop") == 0)
        mode = SidetoneLoop;
    else if (text.compare(0, 4, "wave") == 0)
        mode = SidetoneWave;
    else
        return false;
    // Reset first: a number after ':' that is malformed or too large leaves it at 0, because
    // ParseUnsigned32 writes only on success.
    index = 0;
    if (text.size() > 4 && text[4] == ':')
        ParseUnsigned32(text.substr(5), index);
    return true;
}

void CopyLoginWord(char (&word)[LOGIN_TEXT_SIZE], const std::string& text) {
    // Cut at LOGIN_WORD_MAX bytes, unlike CopyLoginText, which keeps whole UTF-8 characters.
    size_t length = std::min(text.size(), LOGIN_WORD_MAX);
    std::memcpy(word, text.data(), length);
    word[length] = '\0';
}

void CopyLoginText(char (&member)[LOGIN_TEXT_SIZE], const std::string& text) {
    size_t length = std::min(text.size(), size_t(LOGIN_TEXT_SIZE - 1));
    // Never cut a UTF-8 character in two.
    while (length < text.size() && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(member, text.data(), length);
    member[length] = '\0';
}

int32_t OutsidersModeFromText(const std::string& text) {
    // Matched without regard to case; any other text, the empty one included, gives
    // OutsidersNormal.
    if (strcasecmp(text.c_str(), "none") == 0)
        return OutsidersHearNone;
    if (strcasecmp(text.c_str(), "all") == 0)
        return OutsidersHearAll;
    if (strcasecmp(text.c_str(), "awacs") == 0)
        return OutsidersAwacs;
    return OutsidersNormal;
}

const char* const EAR_SETTING_KEYS[3] = {"uhf-ear", "vhf-ear", "guard-ear"};

bool ParseEarText(const std::string& text, int32_t& ear) {
    // Compares against the same texts EarText writes, so a saved ear reads back as the same value.
    for (int32_t candidate : {EarBoth, EarLeft, EarRight}) {
        if (strcasecmp(text.c_str(), EarText(candidate)) == 0) {
            ear = candidate;
            return true;
        }
    }
    return false;
}

const char* EarText(int32_t ear) {
    // Any value other than left or right is written as "both".
    return ear == EarLeft ? "left" : ear == EarRight ? "right" : "both";
}
