// The settings file's game controller buttons ("uhf-button" and the others):
// whatever is taken writes back as the same text's meaning.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sticks/stick_button.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sticks::StickButton button;
    if (!sticks::ParseStickButton(text, button))
        return 0;
    sticks::StickButton again;
    if (!sticks::ParseStickButton(sticks::FormatStickButton(button), again) || !(again == button))
        std::abort();
    if (button.order < 1 || button.button < 1 || button.guid.size() != 32 || sticks::StickButtonLabel(button).empty())
        std::abort();
    return 0;
}
