#include "ui/client_dialog.h"

#include "app/log_file.h"
#include "engine/voice_engine.h"
#include "platform/executable_folder.h"
#include "ui/control_group.h"
#include "ui/control_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

ClientDialog* mainWindow = nullptr;

// clang-format off
wxBEGIN_EVENT_TABLE(ClientDialog, wxFrame)
    EVT_CHECKBOX(ID_FORCE_LOCAL, ClientDialog::OnCheckBox)
    EVT_CHECKBOX(ID_AGC, ClientDialog::OnCheckBox)
    EVT_TEXT_ENTER(ID_UHF_FREQ, ClientDialog::OnFrequencyEnter)
    EVT_TEXT_ENTER(ID_VHF_FREQ, ClientDialog::OnFrequencyEnter)
    EVT_TEXT(ID_SERVER, ClientDialog::OnLoginTextChanged)
    EVT_TEXT(ID_NICKNAME, ClientDialog::OnLoginTextChanged)
    EVT_CLOSE(ClientDialog::OnClose)
wxEND_EVENT_TABLE()
// clang-format on

ClientDialog::ClientDialog(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(455, 435),
              wxDEFAULT_FRAME_STYLE, "frame"),
      checkTimer(this, ID_CHECK_TIMER),
      updateTimer(this, ID_UPDATE_TIMER) {
    CreateControls();
    Centre(wxBOTH);
    engine = new CVoiceEngine();
    checkTimer.Start(5000);
}

ClientDialog::~ClientDialog() {
    Teardown();
}

void ClientDialog::OpenLogFile() {
    wxLog* target = CreateLogFileTarget(LogFilePath(platform::ExecutableFolder()));
    if (!target)
        return;  // no log file; the program runs on without one
    logTarget = target;
    // The previous target is the toolkit's own default, which it keeps.
    wxLog::SetActiveTarget(logTarget);
}

void ClientDialog::Teardown() {
    if (logTarget) {
        wxLog::SetActiveTarget(nullptr);
        delete logTarget;
        logTarget = nullptr;
    }
    DestroyControls();
    if (engine) {
        delete engine;
        engine = nullptr;
    }
}

void ClientDialog::EnableUhfControls(bool on) {
    EnableEach(on, uhfFreqText, uhfActiveCheck, uhfVolText, uhfChangeButton);
}

void ClientDialog::EnableVhfControls(bool on) {
    EnableEach(on, vhfFreqText, vhfActiveCheck, vhfVolText, vhfChangeButton);
}
