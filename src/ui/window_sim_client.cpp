/*
 * Adapts the client window and its voice engine to the simulator supervision's SimClient
 * interface. Queries read the engine's state or arrays directly, commands call the engine, and the
 * control methods enable, fill or read the window's widgets. Push-to-talk goes through
 * ClientDialog::HoldTalk as the Simulator holder, so the simulator's key combines with function
 * keys, Active boxes and stick buttons. The engine methods assume window_.engine is set for as
 * long as the simulator calls in.
 */
#include "ui/window_sim_client.h"

#include "engine/voice_engine.h"
#include "platform/x11_key_grab.h"
#include "ui/client_dialog.h"
#include "ui/control_group.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

bool WindowSimClient::RadioConnected(int radio) {
    return window_.engine->RadioConnected(radio);
}

bool WindowSimClient::PushTalkPressed(int radio) {
    // What the simulator itself holds, held past the transmit limit
    // included: its flag must drop before a press keys the radio again.
    return window_.engine->Holds(radio, TalkHolder::Simulator);
}

uint64_t WindowSimClient::CurrentChannel(int radio) {
    return window_.engine->currentChannel[radio];
}

int32_t WindowSimClient::RadioVolume(int radio) {
    return window_.engine->radioVolume[radio];
}

bool WindowSimClient::Muted(int radio) {
    return window_.engine->muted[radio];
}

int32_t WindowSimClient::IntercomLevel() {
    return window_.engine->intercomLevel;
}

uint64_t WindowSimClient::GetChannelID(const char* name, int radio) {
    return window_.engine->GetChannelID(name, radio);
}

bool WindowSimClient::ConnectToHost() {
    // Connects to the server picked in the playback list, passed as UTF-8 and marked as asked for
    // by the simulator.
    return window_.engine->ConnectToHost(window_.playbackList->GetStringSelection().utf8_str(),
                                         ConnectAsker::Simulator);
}

bool WindowSimClient::ConnectionDeferred() {
    return window_.engine->ConnectDeferred();
}

bool WindowSimClient::ConnectionPlanned() {
    return window_.engine->HasWaits();
}

bool WindowSimClient::ConnectionBusy() {
    return window_.engine->ConnectionBusy();
}

bool WindowSimClient::ConnectionOnHold() {
    // Broader than ConnectionBusy: a refused login also counts as on hold.
    return window_.engine->ConnectionBusy() || window_.engine->LoginRefused();
}

bool WindowSimClient::ConnectFailedLately() {
    return window_.engine->ConnectFailedLately();
}

void WindowSimClient::Disconnect() {
    window_.engine->Disconnect();
}

void WindowSimClient::JoinNewChannel(const char* name, int radio) {
    window_.engine->JoinNewChannel(name, radio);
}

void WindowSimClient::SetRadioVolume(int radio, int32_t volume) {
    // Stored in the engine's array before applying it, so RadioVolume reads the new level back at
    // once.
    window_.engine->radioVolume[radio] = volume;
    window_.engine->SetRadioVolume(radio, volume);
}

void WindowSimClient::SetIntercomVolume(int32_t volume) {
    // Same store-then-apply order as SetRadioVolume, so IntercomLevel reports the new level.
    window_.engine->intercomLevel = volume;
    window_.engine->SetIntercomVolume(0, volume);
}

void WindowSimClient::MuteRadioVolume(int radio) {
    window_.engine->MuteRadioVolume(radio);
}

void WindowSimClient::UnMuteRadioVolume(int radio) {
    window_.engine->UnMuteRadioVolume(radio);
}

void WindowSimClient::PushTalk(bool pressed, int radio) {
    // One holder among the others: a stick button held transmits whatever
    // the simulator's own key says.
    window_.HoldTalk(radio, TalkHolder::Simulator, pressed);
}

void WindowSimClient::SetAGC(bool on) {
    // wxCheckBox::SetValue sends no checkbox event, so the engine is set here directly and the box
    // only mirrors it.
    window_.agcCheck->SetValue(on);
    window_.engine->SetAGC(on);
}

void WindowSimClient::StartUpdateTimer() {
    // A 50 ms interval: 20 updates per second while the simulator runs.
    window_.updateTimer.Start(50);
}

void WindowSimClient::StopUpdateTimer() {
    window_.updateTimer.Stop();
}

void WindowSimClient::DisableAllControls() {
    ClientDialog& w = window_;
    // A ticked box, disabled, could not be let go: the simulator's flag
    // rules its radios from here on.
    w.DropActiveLatches();
    // Connect and AGC are disabled too; EnableControlsForConnection turns them back on.
    EnableEach(false, w.serverBox, w.radioBox, w.nicknameText, w.serverText, w.statusText, w.connectButton,
               w.uhfFreqText, w.uhfActiveCheck, w.uhfVolText, w.uhfChangeButton, w.vhfFreqText, w.vhfActiveCheck,
               w.vhfVolText, w.vhfChangeButton, w.guardActiveCheck, w.agcCheck);
}

void WindowSimClient::EnableControlsForConnection() {
    ClientDialog& w = window_;
    const bool connected = w.engine->AnyRadioConnected();
    // Connected, the login fields lock and the radio fields open; disconnected, the reverse.
    EnableEach(!connected, w.serverBox, w.radioBox, w.nicknameText, w.serverText, w.statusText);
    EnableEach(connected, w.uhfFreqText, w.uhfActiveCheck, w.uhfVolText, w.uhfChangeButton, w.vhfFreqText,
               w.vhfActiveCheck, w.vhfVolText, w.vhfChangeButton, w.guardActiveCheck);
    // Connect works in both states (it disconnects when connected): disabled
    // here, it would lock the player out once the simulator let go. It takes
    // the focus back for the push-to-talk keys.
    EnableEach(true, w.connectButton, w.agcCheck);
    if (w.connectButton)
        w.connectButton->SetFocus();
}

void WindowSimClient::ShowSettingsInControls() {
    // ChangeValue, unlike SetValue, emits no text-change event, so filling the fields does not
    // look like the user typing.
    window_.serverText->ChangeValue(wxString::FromUTF8(window_.loginServer));
    window_.nicknameText->ChangeValue(wxString::FromUTF8(window_.loginNick));
}

std::string WindowSimClient::ServerText() {
    return window_.serverText->GetValue().utf8_string();
}

std::string WindowSimClient::NicknameText() {
    return window_.nicknameText->GetValue().utf8_string();
}

void WindowSimClient::ShowFrequency(int radio, const char* name) {
    // Only radios 0 and 1 have frequency boxes; GUARD (2) and any other index are shown nowhere.
    wxTextCtrl* box = radio == 0 ? window_.uhfFreqText : radio == 1 ? window_.vhfFreqText : nullptr;
    if (box)
        box->ChangeValue(wxString::FromUTF8(name));
}

void WindowSimClient::Set3DWorld(bool on) {
    window_.in3DWorld = on;
}

void WindowSimClient::ShowWindow() {
    window_.Show(true);
}

bool WindowSimClient::KeyHookInstalled() {
    // Asks the platform grab directly, since the window keeps no flag of its own.
    return platform::FunctionKeyGrabInstalled();
}

void WindowSimClient::RemoveKeyHook() {
    window_.RemoveKeyHook();
}

void WindowSimClient::InstallKeyHook() {
    window_.InstallKeyHook();
}

void WindowSimClient::Log(const std::string& line) {
    // The line goes in as an argument to "%s", so any percent signs in it are printed and not read
    // as format codes.
    wxLogMessage("%s", line.c_str());
}
