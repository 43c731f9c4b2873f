// What the main window does when the user acts on it.
#include "ui/client_dialog.h"

#include "ui/control_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

// Handlers hand the focus back to the Connect button, where the push-to-talk
// keys arrive.
void ClientDialog::FocusConnectButton() {
    if (connectButton)
        connectButton->SetFocus();
}

void ClientDialog::ConnectButton(wxCommandEvent& event) {
    switch (event.GetId()) {
    case ID_UHF_CHANGE:
    case ID_VHF_CHANGE:
        // Tuning acts only on a connected radio, and no radio connects
        // without the voice library.
        FocusConnectButton();
        break;
    default:
        break;
    }
}

void ClientDialog::OnCheckBox(wxCommandEvent& event) {
    switch (event.GetId()) {
    case ID_FORCE_LOCAL:
        // Read by the simulator supervision at its next check.
        FocusConnectButton();
        break;
    case ID_AGC:
        agcShown = agcCheck->GetValue() ? 1 : 0;
        FocusConnectButton();
        break;
    default:
        break;
    }
}

void ClientDialog::OnFrequencyEnter(wxCommandEvent& event) {
    // Enter only moves to the band's button; pressing it tunes.
    if (event.GetId() == ID_UHF_FREQ && uhfChangeButton)
        uhfChangeButton->SetFocus();
    else if (event.GetId() == ID_VHF_FREQ && vhfChangeButton)
        vhfChangeButton->SetFocus();
}

void ClientDialog::OnLoginTextChanged(wxCommandEvent& event) {
    // The text is kept as typed, cut to what the 64-byte member holds.
    const std::string text = event.GetString().utf8_string();
    if (event.GetId() == ID_NICKNAME)
        CopyLoginText(loginNick, text);
    else if (event.GetId() == ID_SERVER)
        CopyLoginText(loginServer, text);
}

void ClientDialog::OnClose(wxCloseEvent& event) {
    updateTimer.Stop();
    checkTimer.Stop();
    Teardown();
    event.Skip();  // the toolkit destroys the window, which ends the main loop
}
