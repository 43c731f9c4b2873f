// The texts of the options: numeric values, "tone", the code word and login
// texts, "outsiders" and volumes in dB.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    int32_t value = 12345;
    if (!ParseNumericText(text, value) && value != 12345) std::abort();

    int32_t mode = -1;
    uint32_t index = 77;
    if (ParseToneRule(text, mode, index)) {
        if (mode != SidetoneLoop && mode != SidetoneWave) std::abort();
    } else if (mode != -1 || index != 77) {
        std::abort();
    }

    char word[LOGIN_TEXT_SIZE];
    char login[LOGIN_TEXT_SIZE];
    CopyLoginWord(word, text);
    CopyLoginText(login, text);
    if (strnlen(word, sizeof word) > LOGIN_WORD_MAX || strnlen(login, sizeof login) >= sizeof login) std::abort();

    const int32_t outsiders = OutsidersModeFromText(text);
    if (outsiders < OutsidersHearNone || outsiders > OutsidersNormal) std::abort();

    // sscanf reads a C string: the text up to its first NUL.
    const int32_t volume = DbToVolume(text.c_str());
    if (volume < 0 || volume > 10000) std::abort();
    return 0;
}
