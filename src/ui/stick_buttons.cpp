/*
 * Turns game controller events into push-to-talk holds and keeps the per-radio bindings that the
 * Buttons dialog edits. The reader's callback posts each event through the window's CallAfter, so
 * Take always runs on the GUI thread and updates the StickBoard. The key changes the board reports
 * go to ClientDialog::HoldTalk as the Stick holder, beside the other holders. A capture started by
 * BeginCapture ends when the board reports a captured button, which Change binds and writes to the
 * settings file. Each change calls the optional changed callback so an open dialog can redraw, and
 * Trouble gathers what went wrong.
 */
#include "ui/stick_buttons.h"

#include "engine/voice_engine.h"
#include "ui/client_dialog.h"

#include <wx/log.h>

namespace {

std::string DeviceText(const sticks::StickBoard::Device& device) {
    return sticks::StickDeviceLabel(device.name, device.order);
}

}  // namespace

StickButtons::StickButtons(ClientDialog& window) : window_(window) {
    // The reader's thread hands each event on; the window may be tearing
    // down by the time it runs, and then drops it.
    reader_ = std::make_unique<sticks::StickReader>([&window](const sticks::StickEvent& event) {
        // The event is captured by value, so the posted call keeps its own copy after the reader's
        // callback returns.
        window.CallAfter([&window, event] {
            if (window.stickButtons)
                window.stickButtons->Take(event);
        });
    });
}

void StickButtons::Bind(int radio, const std::optional<sticks::StickButton>& button) {
    // The key changes the board reports for the new binding go to the radio's transmit hold before
    // the dialog is told.
    Key(board_.SetBinding(radio, button));
    Changed();
}

void StickButtons::Change(int radio, const std::optional<sticks::StickButton>& button) {
    Bind(radio, button);
    const char* key = sticks::StickButtonKey(radio);
    if (button)
        wxLogMessage("StickButtons: %s bound to %s", RadioLabel(radio),
                     sticks::StickButtonLabel(*button).c_str());
    else
        wxLogMessage("StickButtons: %s bound to no button", RadioLabel(radio));
    // With no keepSetting the change still holds in memory, and the failure text says why it is
    // not kept; an empty value is written when the binding is cleared.
    const wxString failure =
        window_.keepSetting ? window_.keepSetting(key, button ? wxString::FromUTF8(sticks::FormatStickButton(*button))
                                                              : wxString())
                            : wxString("no settings file is open");
    // Reset to empty on success, so Trouble drops the message left by an earlier failed change.
    notKept_ = failure.empty() ? std::string()
                               : std::string(key) + " not kept in the settings file: " +
                                     std::string(failure.utf8_str()) + "; it holds until the client ends";
    if (!notKept_.empty())
        wxLogMessage("StickButtons: %s", notKept_.c_str());
    // Called again after Bind's call because notKept_ has only now changed, and the dialog's
    // Trouble text must follow it.
    Changed();
}

void StickButtons::BeginCapture(int radio) {
    captureRadio_ = radio;
    board_.BeginCapture();
    Changed();
}

void StickButtons::EndCapture() {
    captureRadio_ = -1;
    board_.EndCapture();
    Changed();
}

std::string StickButtons::Trouble() const {
    // The newline appears only when both parts are set: "A" and "" give "A", while "A" and "B"
    // give "A\nB".
    return unreadable_ + (unreadable_.empty() || notKept_.empty() ? "" : "\n") + notKept_;
}

std::string StickButtons::Describe(int radio) const {
    // The capture prompt wins over any existing binding while that radio is being captured.
    if (radio == captureRadio_)
        return "Press a button on a game controller\u2026";
    const std::optional<sticks::StickButton>& button = board_.Binding(radio);
    if (!button)
        return "No button";
    // A binding outlives its device: an unplugged controller's button is still shown, marked as
    // not plugged in.
    return sticks::StickButtonLabel(*button) + (board_.Present(*button) ? "" : " (not plugged in)");
}

void StickButtons::Take(const sticks::StickEvent& event) {
    using Kind = sticks::StickEvent::Kind;
    switch (event.kind) {
    case Kind::Added: {
        const sticks::StickBoard::Device& device = board_.Add(event.device, event.guid, event.name, event.held);
        wxLogMessage("StickButtons: %s plugged in (GUID %s)", DeviceText(device).c_str(), device.guid.c_str());
        break;
    }
    case Kind::Removed:
        Removed(event.device);
        break;
    case Kind::Button: {
        sticks::StickBoard::Outcome outcome = board_.Button(event.device, event.button, event.pressed);
        // Holds are applied before any capture, so the board's key changes take effect even for
        // the press that ends a capture.
        Key(outcome.keys);
        if (outcome.captured && captureRadio_ >= 0) {
            const int radio = captureRadio_;
            // Cleared before Change, so that the redraw Change triggers shows the new binding
            // rather than the capture prompt.
            captureRadio_ = -1;
            Change(radio, outcome.captured);
        }
        break;
    }
    case Kind::Unavailable:
        // This file only overwrites this message and never clears it, so Trouble keeps reporting
        // it after later events.
        unreadable_ = "Game controllers cannot be read: " + event.error;
        wxLogMessage("StickButtons: %s", unreadable_.c_str());
        break;
    }
    // Runs for every event kind, so the dialog redraws after each plug, unplug, press or failure.
    Changed();
}

void StickButtons::Removed(int device) {
    sticks::StickBoard::Device gone;
    std::vector<sticks::RadioKey> released;
    // A device the board does not know is ignored: no hold changes, no log line.
    if (!board_.Remove(device, gone, released))
        return;
    // Releases every hold the unplugged device's buttons had, so a radio cannot stay transmitting
    // on a button that is gone.
    Key(released);
    if (released.empty()) {
        wxLogMessage("StickButtons: %s unplugged", DeviceText(gone).c_str());
        return;
    }
    std::string radios;
    for (const sticks::RadioKey& key : released)
        radios += std::string(radios.empty() ? "" : " and ") + RadioLabel(key.radio);
    wxLogMessage("StickButtons: %s unplugged while its button held %s: transmission released",
                 DeviceText(gone).c_str(), radios.c_str());
}

void StickButtons::Key(const std::vector<sticks::RadioKey>& keys) {
    for (const sticks::RadioKey& key : keys)
        window_.HoldTalk(key.radio, TalkHolder::Stick, key.pressed);
}

void StickButtons::Changed() const {
    // Empty while no dialog is open; the check avoids calling an empty std::function, which would
    // throw std::bad_function_call.
    if (changed)
        changed();
}
