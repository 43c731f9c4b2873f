#include "ui/client_dialog.h"

#include "log/log_file.h"
#include "engine/voice_engine.h"
#include "platform/asset_path.h"
#include "platform/file_layout.h"
#include "platform/own_file.h"
#include "simlink/supervision.h"
#include "ui/close_request_log.h"
#include "ui/control_group.h"
#include "ui/control_ids.h"
#include "ui/stick_buttons.h"

#include <cerrno>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

ClientDialog* mainWindow = nullptr;

namespace {

// The simulator link's failures are shown in a box named after the step.
void ShowLinkError(const char* caption, const char* text) {
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | wxICON_INFORMATION);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ClientDialog, wxFrame)
    EVT_KEY_DOWN(ClientDialog::OnKeyDown)
    EVT_KEY_UP(ClientDialog::OnKeyUp)
    EVT_CHECKBOX(ID_FORCE_LOCAL, ClientDialog::OnCheckBox)
    EVT_CHECKBOX(ID_AGC, ClientDialog::OnCheckBox)
    EVT_TIMER(ID_CHECK_TIMER, ClientDialog::OnMv4CheckTimer)
    EVT_TIMER(ID_UPDATE_TIMER, ClientDialog::OnMv4UpdateTimer)
    EVT_TIMER(ID_CONNECTION_TIMER, ClientDialog::OnConnectionTimer)
    EVT_TEXT_ENTER(ID_UHF_FREQ, ClientDialog::OnFrequencyEnter)
    EVT_TEXT_ENTER(ID_VHF_FREQ, ClientDialog::OnFrequencyEnter)
    EVT_TEXT(ID_SERVER, ClientDialog::OnLoginTextChanged)
    EVT_TEXT(ID_NICKNAME, ClientDialog::OnLoginTextChanged)
    EVT_LISTBOX(ID_DEVICE_LIST, ClientDialog::OnChangeSoundDevice)
    EVT_LISTBOX_DCLICK(ID_DEVICE_LIST, ClientDialog::OnChangeSoundDevice)
    EVT_CHECKBOX(ID_UHF_ACTIVE, ClientDialog::OnActiveCheckBox)
    EVT_CHECKBOX(ID_VHF_ACTIVE, ClientDialog::OnActiveCheckBox)
    EVT_CHECKBOX(ID_GUARD_ACTIVE, ClientDialog::OnActiveCheckBox)
    EVT_CLOSE(ClientDialog::OnClose)
wxEND_EVENT_TABLE()
// clang-format on

ClientDialog::ClientDialog(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(455, 435),
              wxDEFAULT_FRAME_STYLE, "frame"),
      checkTimer(this, ID_CHECK_TIMER),
      updateTimer(this, ID_UPDATE_TIMER),
      connectionTimer(this, ID_CONNECTION_TIMER),
      morvane(ShowLinkError) {
    morvane.OpenStatus();  // a failure is reported by the link itself
    CreateControls();
    closeRequests = std::make_unique<CloseRequestLog>(*this);
    Centre(wxBOTH);
    engine = new CVoiceEngine(*this, *this, morvane);
    engine->FillCaptureDeviceList(captureList);
    engine->FillPlaybackDeviceList(playbackList);
    stickButtons = new StickButtons(*this);
    checkTimer.Start(5000);
}

void ClientDialog::OnMv4CheckTimer(wxTimerEvent&) {
    simlink::CheckTimerTick(morvane, forceLocalCheck && forceLocalCheck->GetValue(), simClient, simSettings);
}

void ClientDialog::OnMv4UpdateTimer(wxTimerEvent&) {
    simlink::UpdateTimerTick(morvane, simClient, simSettings);
}

ClientDialog::~ClientDialog() {
    Teardown();
    if (mainWindow == this)
        mainWindow = nullptr;  // a lost display after this finds no window
}

void ClientDialog::OpenLogFile() {
    // Installed, the log's folder may not exist yet.
    const std::string folder = platform::ChooseFileLayout(platform::CurrentLayoutFacts()).logFolder;
    if (!folder.empty())
        platform::MakePrivateFolder(folder);
    const std::string path = LogFilePath(folder);
    if (!LogFileTarget::Instance().Open(path)) {
        // Said once; the lines are dropped from here on, as without "log",
        // instead of each coming up in a message box over the simulator.
        const std::string reason = platform::OwnFileError(errno);
        wxLog::SetLogLevel(wxLOG_Error);
        ShowErrorMessage(("The log file " + path + " could not be opened (" + reason +
                          "); the client runs without a log.")
                             .c_str());
        return;
    }
    logTarget = &LogFileTarget::Instance();
    // The previous target is the toolkit's own default, which it keeps.
    wxLog::SetActiveTarget(logTarget);
    LogKeyHookNotes();
    LogDataFiles();
}

void ClientDialog::LogDataFiles() {
    // Sounds and icon were looked up while the window was built, before the
    // log was open: where they came from is told here.
    for (const platform::AssetLookup& file : platform::AssetLookups()) {
        if (file.path.empty())
            wxLogMessage("OpenLogFile: %s not found; it stays silent or absent", file.name.c_str());
        else
            wxLogMessage("OpenLogFile: %s from %s", file.name.c_str(),
                         file.path == file.name ? "the current folder" : file.path.c_str());
    }
}

void ClientDialog::Teardown() {
    closeRequests.reset();
    RemoveKeyHook();
    delete stickButtons;  // no button reaches the engine from here on
    stickButtons = nullptr;
    if (logTarget) {
        wxLog::SetActiveTarget(nullptr);
        LogFileTarget::Instance().Close();  // the target itself lives on for threads still holding it
        logTarget = nullptr;
    }
    DestroyControls();
    if (engine) {
        engine->ShutdownEngine();
        delete engine;
        engine = nullptr;
    }
}

void ClientDialog::EndWithoutDisplay() {
    wxLogMessage("EndWithoutDisplay: the X server is gone; the client ends");
    // The simulator must not go on reading an active client.
    morvane.SetStatusFlags(0);
    if (engine)
        engine->EndWithoutWindow();
    // The process ends right after: what waits for the log file is written now.
    LogFileTarget::Instance().Close();
}

void ClientDialog::EndAsked(const char* why) {
    wxLogMessage("EndAsked: %s; the client ends", why);
    if (engine && engine->ConnectionBusy())
        engine->Disconnect();
    Close(true);  // the window's own close, which cannot refuse it now
    // The window goes at the main loop's next idle time, later than that
    // while a modal box holds a loop of its own: the simulator must not go
    // on reading an active client meanwhile.
    morvane.SetStatusFlags(0);
}

void ClientDialog::EnableUhfControls(bool on) {
    EnableEach(on, uhfFreqText, uhfActiveCheck, uhfVolText, uhfChangeButton);
}

void ClientDialog::EnableVhfControls(bool on) {
    EnableEach(on, vhfFreqText, vhfActiveCheck, vhfVolText, vhfChangeButton);
}

// The engine's updates skip controls that teardown has already destroyed.

void ClientDialog::ShowConnection(const ConnectionPicture& picture) {
    const bool usable = !simInControl;
    if (connectButton)
        connectButton->SetLabel(picture.busy ? "Disconnect" : "Connect");
    if (statusText)
        statusText->ChangeValue(wxString::FromUTF8(picture.status));
    EnableEach(usable, connectButton);
    EnableUhfControls(usable && picture.radioUp[0]);
    EnableVhfControls(usable && picture.radioUp[1]);
    EnableEach(usable && picture.radioUp[2], guardActiveCheck);
    for (int radio = 0; radio < 3; ++radio) {
        if (wxCheckBox* box = ActiveCheckOf(radio))
            box->SetValue(picture.transmitting[radio]);
    }
}

void ClientDialog::ConnectionChanged() {
    // From a library thread: the engine acts on it on the GUI thread.
    CallAfter([this] {
        if (engine)
            engine->FollowConnections();
    });
}

void ClientDialog::RunConnectionTimer(bool on) {
    if (!on)
        connectionTimer.Stop();
    else if (!connectionTimer.IsRunning())
        connectionTimer.Start(1000);
}

void ClientDialog::OnConnectionTimer(wxTimerEvent&) {
    if (engine)
        engine->Tick();
}

void ClientDialog::ShowRadioVolume(int radio, const char* text) {
    wxTextCtrl* box = radio == 0 ? uhfVolText : radio == 1 ? vhfVolText : nullptr;
    if (box)
        box->ChangeValue(text);
}

void ClientDialog::ShowIntercomVolume(const char* text) {
    if (intercomVolText)
        intercomVolText->ChangeValue(text);
}

void ClientDialog::EnableDeviceLists(bool on) {
    EnableEach(on, captureList, playbackList);
}

void ClientDialog::ShowErrorMessage(const char* text) {
    // Connection events come on library threads; the box belongs to the GUI thread.
    const wxString message = wxString::FromUTF8(text);
    CallAfter([this, message] { wxMessageBox(message, "Error message", wxOK | wxICON_ERROR, this); });
}
