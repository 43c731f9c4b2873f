#pragma once
// What the stick reader reports: devices coming and going, and their
// buttons, numbered from 1 as the window shows them.

#include <string>
#include <vector>

namespace sticks {

struct StickEvent {
    enum class Kind {
        Added,        // a device is ready: `guid`, `name`, `held`
        Removed,      // the device is gone; its buttons are not reported released
        Button,       // `button` was pressed or released
        Unavailable,  // no device can be read at all: `error`
    };
    Kind kind = Kind::Button;
    int device = -1;  // unique for the life of the reader, never reused
    std::string guid, name;
    std::vector<int> held;  // buttons already held as the device arrived
    int button = 0;
    bool pressed = false;
    std::string error;
};

}  // namespace sticks
