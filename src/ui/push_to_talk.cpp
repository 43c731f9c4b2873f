// Push-to-talk: F1, F2 and F3 (held) and the three "Active" check boxes
// (latched) hold transmit on UHF, VHF and GUARD, beside the stick buttons
// and the simulator.
#include "ui/client_dialog.h"

#include "engine/voice_engine.h"
#include "platform/desktop_session.h"
#include "platform/x11_key_grab.h"
#include "ui/control_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/log.h>

namespace {

// The radio of a key code (F1 UHF, F2 VHF, F3 GUARD), or -1.
int RadioOfKey(int keyCode) {
    switch (keyCode) {
    case WXK_F1:
        return 0;
    case WXK_F2:
        return 1;
    case WXK_F3:
        return 2;
    default:
        return -1;
    }
}

// Keys taken from the whole desktop arrive here, on the GUI thread, and go
// through the window's own key handling.
void DeliverGrabbedKey(int functionKey, bool pressed) {
    if (!mainWindow)
        return;
    wxKeyEvent event(pressed ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
    event.SetId(0);
    event.m_keyCode = WXK_F1 + functionKey - 1;
    mainWindow->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

wxCheckBox* ClientDialog::ActiveCheckOf(int radio) const {
    wxCheckBox* const checks[RADIO_COUNT] = {uhfActiveCheck, vhfActiveCheck, guardActiveCheck};
    return radio >= 0 && radio < RADIO_COUNT ? checks[radio] : nullptr;
}

void ClientDialog::OnKeyDown(wxKeyEvent& event) {
    const int radio = RadioOfKey(event.GetKeyCode());
    if (!ActiveCheckOf(radio)) {
        event.Skip();  // any other key keeps its usual meaning (space presses the focused button)
        return;
    }
    HoldTalk(radio, TalkHolder::Key, true);
}

void ClientDialog::OnKeyUp(wxKeyEvent& event) {
    const int radio = RadioOfKey(event.GetKeyCode());
    if (!ActiveCheckOf(radio)) {
        event.Skip();
        return;
    }
    HoldTalk(radio, TalkHolder::Key, false);
}

void ClientDialog::HoldTalk(int radio, TalkHolder who, bool holds) {
    wxCheckBox* check = ActiveCheckOf(radio);
    if (!check || !engine)
        return;
    // The box shows whether the radio transmits, whoever holds it: unticked
    // by a click while F1 still holds the radio, it comes back ticked.
    check->SetValue(engine->HoldTalk(radio, who, holds));
}

void ClientDialog::OnActiveCheckBox(wxCommandEvent& event) {
    const int radio = event.GetId() - ID_UHF_ACTIVE;
    if (wxCheckBox* check = ActiveCheckOf(radio))
        HoldTalk(radio, TalkHolder::Box, check->GetValue());
    FocusConnectButton();
}

void ClientDialog::DropActiveLatches() {
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        HoldTalk(radio, TalkHolder::Box, false);
}

void ClientDialog::InstallKeyHook() {
    if (platform::FunctionKeyGrabInstalled())
        return;
    static bool waylandNoted = false;
    if (!waylandNoted && platform::WaylandSession()) {
        waylandNoted = true;
        keyHookNotes.push_back("InstallKeyHook: Wayland session: F1 to F3 are taken only while an X11 program "
                               "has the focus");
    }
    if (!platform::InstallFunctionKeyGrab(DeliverGrabbedKey))
        keyHookNotes.push_back("InstallKeyHook: F1 to F3 cannot be taken from the desktop: they work while this "
                               "window has the focus");
    if (logTarget)
        LogKeyHookNotes();  // else once the log file opens
}

void ClientDialog::LogKeyHookNotes() {
    for (const char* note : keyHookNotes)
        wxLogMessage("%s", note);
    keyHookNotes.clear();
}

void ClientDialog::RemoveKeyHook() {
    platform::RemoveFunctionKeyGrab();
}
