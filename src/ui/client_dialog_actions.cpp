// What the main window does when the user acts on it.
#include "ui/client_dialog.h"

#include "engine/voice_engine.h"
#include "ui/control_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

// Handlers hand the focus back to the Connect button, where the push-to-talk
// keys arrive.
void ClientDialog::FocusConnectButton() {
    if (connectButton)
        connectButton->SetFocus();
}

void ClientDialog::OnButtonClicked(wxCommandEvent& event) {
    // Connecting and tuning hold the GUI thread for seconds. Done inside the
    // toolkit's click, that leaves the pressed button holding the pointer,
    // and no later click reaches the window: run them once the click is over.
    const int id = event.GetId();
    CallAfter([this, id] {
        wxCommandEvent click(wxEVT_BUTTON, id);
        ConnectButton(click);
    });
}

void ClientDialog::ConnectButton(wxCommandEvent& event) {
    switch (event.GetId()) {
    case ID_CONNECT:
        // Whatever is connected, connecting or planned, the button stops it.
        if (engine->ConnectionBusy()) {
            wxLogMessage("ConnectButton: teardown");
            engine->Disconnect();
            return;
        }
        wxLogMessage("ConnectButton: startup");
        // The radios come up one after another; the engine shows each.
        engine->ConnectToHost(playbackList->GetStringSelection().utf8_str());
        break;
    case ID_UHF_CHANGE:
        engine->JoinNewChannel(uhfFreqText->GetValue().utf8_str(), 0);
        break;
    case ID_VHF_CHANGE:
        engine->JoinNewChannel(vhfFreqText->GetValue().utf8_str(), 1);
        break;
    default:
        return;
    }
    FocusConnectButton();
}

void ClientDialog::OnCheckBox(wxCommandEvent& event) {
    switch (event.GetId()) {
    case ID_FORCE_LOCAL:
        // Read by the simulator supervision at its next check.
        break;
    case ID_AGC:
        engine->SetAGC(agcCheck->GetValue());
        agcShown = agcCheck->GetValue() ? 1 : 0;
        break;
    default:
        return;
    }
    FocusConnectButton();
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

void ClientDialog::OnChangeSoundDevice(wxCommandEvent&) {
    engine->CloseDevices();
    int capture = -1, playback = -1;
    engine->FindCaptureDevice(captureList->GetStringSelection().utf8_str(), capture);
    engine->FindPlaybackDevice(playbackList->GetStringSelection().utf8_str(), playback);
    if (capture >= 0 && playback >= 0)
        engine->OpenDevices(engine->CaptureDevice(capture)->id, engine->PlaybackDevice(playback)->id);
    else
        engine->OpenDevices(nullptr, nullptr);
    // The freshly opened devices take the box's gain control.
    engine->SetAGC(agcCheck->GetValue());
    FocusConnectButton();
}

void ClientDialog::OnClose(wxCloseEvent& event) {
    if (engine && engine->AnyRadioConnected() && event.CanVeto()) {
        wxLogMessage("OnClose: refused while connected");
        wxMessageBox("Please disconnect from the voice server before exiting!", "Message", wxOK | wxCENTRE);
        event.Veto();
        return;
    }
    wxLogMessage("OnClose: closing");
    updateTimer.Stop();
    checkTimer.Stop();
    connectionTimer.Stop();
    Teardown();
    event.Skip();  // the toolkit destroys the window, which ends the main loop
}
