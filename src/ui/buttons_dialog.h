#pragma once
// The "Buttons" dialog: which game controller button transmits on each
// radio. "Press the button" takes the next new press; "Clear" unbinds.

#include <wx/dialog.h>

class ClientDialog;
class wxButton;
class wxStaticText;

class ButtonsDialog : public wxDialog {
public:
    explicit ButtonsDialog(ClientDialog& window);
    ~ButtonsDialog() override;

    // Per radio (0 UHF, 1 VHF, 2 GUARD).
    wxStaticText* bindingTexts[3] = {};
    wxButton* pressButtons[3] = {};
    wxButton* clearButtons[3] = {};
    wxStaticText* troubleText = nullptr;

private:
    void ShowBindings();

    ClientDialog& window_;
};

// Shows the dialog until the player closes it.
void ShowButtonsDialog(ClientDialog& window);
