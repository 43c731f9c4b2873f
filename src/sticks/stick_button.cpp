/*
 * Writes and reads a controller button as "GUID,ORDER,BUTTON,NAME", names each radio's settings
 * key, and builds the labels the window shows. Parsing splits at the first three commas and checks
 * each field. It changes `button` only when all the checks pass.
 */
#include "sticks/stick_button.h"

#include <cctype>
#include <cstdlib>

namespace sticks {

namespace {

// SDL writes a GUID as 32 lower-case hexadecimal digits.
bool IsGuid(const std::string& text) {
    // Upper-case digits pass here as well; ParseStickButton lowers them afterwards.
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// A whole number from 1 to `most`, digits only.
bool PositiveNumber(const std::string& text, int most, int& value) {
    // At most four digits, so atoi cannot overflow before the range check. "0007" gives 7, while
    // "12345" is refused.
    if (text.empty() || text.size() > 4)
        return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const int number = std::atoi(text.c_str());
    if (number < 1 || number > most)
        return false;
    value = number;
    return true;
}

}  // namespace

const char* StickButtonKey(int radio) {
    static const char* const keys[] = {"uhf-button", "vhf-button", "guard-button"};
    // A radio outside 0 to 2 gets an empty key.
    return radio >= 0 && radio < 3 ? keys[radio] : "";
}

std::string FormatStickButton(const StickButton& button) {
    return button.guid + "," + std::to_string(button.order) + "," + std::to_string(button.button) + "," +
           button.deviceName;
}

bool ParseStickButton(const std::string& text, StickButton& button) {
    const size_t first = text.find(',');
    // A missing comma carries npos forward, so the single check below covers all three.
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    const size_t third = second == std::string::npos ? second : text.find(',', second + 1);
    if (third == std::string::npos)
        return false;
    StickButton parsed;
    parsed.guid = text.substr(0, first);
    // SDL's joystick buttons are numbered by a byte; no machine has 100
    // devices of one kind.
    if (!IsGuid(parsed.guid) || !PositiveNumber(text.substr(first + 1, second - first - 1), 99, parsed.order) ||
        !PositiveNumber(text.substr(second + 1, third - second - 1), 256, parsed.button))
        return false;
    // Lowered so that a GUID written in upper case compares equal to the reader's lower-case one.
    for (char& c : parsed.guid)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name is everything after the third comma, and it may be empty. "…,2,5,Stick, left" gives
    // order 2, button 5 and the name "Stick, left".
    parsed.deviceName = text.substr(third + 1);
    button = parsed;
    return true;
}

std::string StickButtonLabel(const StickButton& button) {
    return StickDeviceLabel(button.deviceName, button.order) + ": button " + std::to_string(button.button);
}

std::string StickDeviceLabel(const std::string& deviceName, int order) {
    std::string label = deviceName.empty() ? "Unnamed device" : deviceName;
    // The first device of a GUID gets no suffix: "Pedals", then "Pedals #2".
    if (order > 1)
        label += " #" + std::to_string(order);
    return label;
}

}  // namespace sticks
