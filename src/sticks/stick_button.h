#pragma once
// One button of one game controller, as the settings file keeps it and the
// window shows it. A device is named by its GUID, which stays the same on
// any USB port and across re-plugs, and by its order among the devices of
// that GUID now present, which tells identical devices apart.

#include <string>

namespace sticks {

struct StickButton {
    std::string guid;        // 32 hexadecimal digits
    int order = 1;           // 1 for the first device of this GUID, 2 for the second...
    int button = 1;          // numbered from 1, as shown
    std::string deviceName;  // as the device calls itself; shown, never matched

    bool operator==(const StickButton& other) const {
        return guid == other.guid && order == other.order && button == other.button &&
               deviceName == other.deviceName;
    }
};

// "GUID,ORDER,BUTTON,NAME", the value of the settings keys "uhf-button",
// "vhf-button" and "guard-button". The name comes last and may hold commas.
std::string FormatStickButton(const StickButton& button);
// False, leaving `button` untouched, for anything else.
bool ParseStickButton(const std::string& text, StickButton& button);

// The settings key of a radio's button: "uhf-button", "vhf-button",
// "guard-button" (0 UHF, 1 VHF, 2 GUARD).
const char* StickButtonKey(int radio);

// "<device name>: button N"; the second of two identical devices is
// "<device name> #2: button N".
std::string StickButtonLabel(const StickButton& button);
// The device alone: "<device name>", "<device name> #2".
std::string StickDeviceLabel(const std::string& deviceName, int order);

}  // namespace sticks
