#pragma once
// The game controllers present and the button bound to each radio: turns the
// reader's events into presses and releases of the radios, and takes the
// next new press for a binding. One thread uses it (the GUI thread).

#include "sticks/stick_button.h"
#include "sticks/stick_event.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sticks {

// A radio to key or unkey (0 UHF, 1 VHF, 2 GUARD).
struct RadioKey {
    int radio = 0;
    bool pressed = false;
    bool operator==(const RadioKey& other) const { return radio == other.radio && pressed == other.pressed; }
};

class StickBoard {
public:
    static constexpr int kRadios = 3;

    struct Device {
        std::string guid, name;
        int order = 1;  // among the present devices of its GUID, kept while it stays
        std::set<int> held;
    };

    // Binds `radio` to `button`, or to nothing. A radio its old button held
    // is released: the release of that button would no longer reach it.
    std::vector<RadioKey> SetBinding(int radio, const std::optional<StickButton>& button);
    const std::optional<StickButton>& Binding(int radio) const { return bindings_[radio]; }
    // True while the device of `button` is plugged in.
    bool Present(const StickButton& button) const;
    // True while a bound button holds `radio`.
    bool Keyed(int radio) const { return keyed_[radio]; }

    // A device arrived; it takes the lowest order free among its GUID's
    // present devices. Buttons held as it arrives transmit nothing.
    const Device& Add(int device, const std::string& guid, const std::string& name, const std::vector<int>& held);
    // The device went: the radios its bound buttons held are released.
    // `gone` receives what it was; false for a device not known.
    bool Remove(int device, Device& gone, std::vector<RadioKey>& released);

    struct Outcome {
        std::vector<RadioKey> keys;
        std::optional<StickButton> captured;  // the press a capture took: it keys nothing
    };
    Outcome Button(int device, int button, bool pressed);

    // Takes the next press of a button not held now, on any device,
    // present or arriving. Starting again forgets the last capture.
    void BeginCapture();
    void EndCapture() { capturing_ = false; }
    bool Capturing() const { return capturing_; }

private:
    bool Matches(const StickButton& binding, const Device& device, int button) const;

    std::map<int, Device> devices_;
    std::optional<StickButton> bindings_[kRadios];
    bool keyed_[kRadios] = {};
    bool capturing_ = false;
    std::set<std::pair<int, int>> ignored_;  // (device, button) held when the capture began
};

}  // namespace sticks
