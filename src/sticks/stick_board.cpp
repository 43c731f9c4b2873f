/*
 * Keeps the present devices by reader id, the binding of each radio and whether each radio is
 * keyed, and turns the reader's events into radio key changes. Add gives each arriving device an
 * order among its GUID. Button updates the device's held set, then either hands the press to a
 * capture or keys the radios bound to it. Remove and SetBinding unkey radios whose bound button
 * can no longer send the release.
 */
#include "sticks/stick_board.h"

namespace sticks {

std::vector<RadioKey> StickBoard::SetBinding(int radio, const std::optional<StickButton>& button) {
    std::vector<RadioKey> keys;
    if (keyed_[radio]) {
        keyed_[radio] = false;
        keys.push_back({radio, false});
    }
    bindings_[radio] = button;
    return keys;
}

bool StickBoard::Present(const StickButton& button) const {
    for (const auto& [id, device] : devices_) {
        if (device.guid == button.guid && device.order == button.order)
            return true;
    }
    return false;
}

const StickBoard::Device& StickBoard::Add(int device, const std::string& guid, const std::string& name,
                                          const std::vector<int>& held) {
    std::set<int> taken;
    for (const auto& [id, other] : devices_) {
        if (other.guid == guid)
            taken.insert(other.order);
    }
    // Lowest order not in use: with orders 1 and 3 present for this GUID, the new device gets 2.
    int order = 1;
    while (taken.count(order))
        ++order;
    Device& added = devices_[device];
    added = Device{guid, name, order, std::set<int>(held.begin(), held.end())};
    if (capturing_) {
        // Buttons held as the device arrives are ignored, so only a fresh press is captured.
        for (int button : held)
            ignored_.insert({device, button});
    }
    return added;
}

bool StickBoard::Remove(int device, Device& gone, std::vector<RadioKey>& released) {
    const auto found = devices_.find(device);
    if (found == devices_.end())
        return false;
    gone = found->second;
    devices_.erase(found);
    for (int radio = 0; radio < kRadios; ++radio) {
        const std::optional<StickButton>& binding = bindings_[radio];
        // The button is not compared: every button of the gone device is gone, so any radio bound
        // to that device and keyed is released.
        if (keyed_[radio] && binding && binding->guid == gone.guid && binding->order == gone.order) {
            keyed_[radio] = false;
            released.push_back({radio, false});
        }
    }
    return true;
}

// deviceName is not compared, so a device that now reports another name still matches.
bool StickBoard::Matches(const StickButton& binding, const Device& device, int button) const {
    return binding.button == button && binding.guid == device.guid && binding.order == device.order;
}

StickBoard::Outcome StickBoard::Button(int device, int button, bool pressed) {
    Outcome outcome;
    const auto found = devices_.find(device);
    if (found == devices_.end())
        return outcome;
    Device& source = found->second;
    // A press of a held button, or a release of a free one, changes nothing.
    if (pressed == (source.held.count(button) != 0))
        return outcome;
    if (pressed)
        source.held.insert(button);
    else
        source.held.erase(button);

    // The captured press returns before the radios are keyed. Its later release finds no keyed
    // radio and keys nothing either.
    if (pressed && capturing_ && !ignored_.count({device, button})) {
        capturing_ = false;
        outcome.captured = StickButton{source.guid, source.order, button, source.name};
        return outcome;
    }
    for (int radio = 0; radio < kRadios; ++radio) {
        const std::optional<StickButton>& binding = bindings_[radio];
        // Several radios may be bound to the same button. Binding UHF and GUARD to button 2 gives
        // two RadioKeys for one press.
        if (!binding || !Matches(*binding, source, button) || keyed_[radio] == pressed)
            continue;
        keyed_[radio] = pressed;
        outcome.keys.push_back({radio, pressed});
    }
    return outcome;
}

// Buttons held now are ignored until released. A release takes the button out of held, so its next
// press is captured.
void StickBoard::BeginCapture() {
    capturing_ = true;
    ignored_.clear();
    for (const auto& [id, device] : devices_) {
        for (int button : device.held)
            ignored_.insert({id, button});
    }
}

}  // namespace sticks
