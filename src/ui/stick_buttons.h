#pragma once
// Push-to-talk on game controller buttons: the window's side of the stick
// reader. Every event comes to the GUI thread through the window's
// CallAfter; a bound button holds its radio beside the radio's function
// key, "Active" box and the simulator. Also the bindings: kept in the settings file, changed by the
// "Buttons" dialog.

#include "sticks/stick_board.h"
#include "sticks/stick_reader.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ClientDialog;

class StickButtons {
public:
    // Starts reading the devices.
    explicit StickButtons(ClientDialog& window);

    // A binding the settings file gives, at start-up: not written back.
    void Bind(int radio, const std::optional<sticks::StickButton>& button);
    // The dialog's: binds, or with nothing clears, and keeps it in the
    // settings file; the log says which.
    void Change(int radio, const std::optional<sticks::StickButton>& button);

    // The next new press of any button binds `radio` (0 UHF, 1 VHF, 2 GUARD).
    void BeginCapture(int radio);
    void EndCapture();
    // The radio a capture is for, or -1.
    int CaptureRadio() const { return captureRadio_; }

    // What the dialog shows of a radio's binding.
    std::string Describe(int radio) const;
    // Why no device can be read, and why the last change was not kept;
    // empty when all is well.
    std::string Trouble() const;

    // One event of the reader, on the GUI thread.
    void Take(const sticks::StickEvent& event);

    // Called after every change the dialog shows (set while it is open).
    std::function<void()> changed;

    // SDL's only user; tests attach virtual devices through it.
    sticks::StickReader& Reader() { return *reader_; }

private:
    void Key(const std::vector<sticks::RadioKey>& keys);
    void Removed(int device);
    void Changed() const;

    ClientDialog& window_;
    sticks::StickBoard board_;
    int captureRadio_ = -1;
    std::string unreadable_, notKept_;
    std::unique_ptr<sticks::StickReader> reader_;  // last: stops first
};
