#include "app/talvex_radio_client.h"

#include "app/apply_settings.h"
#include "app/command_line.h"
#include "app/settings_lookup.h"
#include "platform/executable_folder.h"
#include "ui/client_dialog.h"

#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

namespace {

const char* kInstanceMutex = "DOZAVUDAD-D9F30F52-5AF2-495B-B187-C8F93625D6ED";
const char* kAnotherInstance =
    "Detected another instance of Zelm Client already running. This instance will quit now.\n\n"
    "Have a Morvane day!";

}  // namespace

bool talvexRadioClient::OnInit() {
    // The lock is held until the process ends and marks the running instance.
    // When it cannot be made at all, start-up goes on as the first instance.
    instanceMutex = std::make_unique<platform::NamedMutex>(kInstanceMutex);
    if (instanceMutex->state() == platform::NamedMutex::State::AlreadyExists) {
        wxMessageBox(kAnotherInstance, "Error message", wxOK | wxICON_ERROR);
        return EndStartup(1);
    }

    mainWindow = new ClientDialog("Zelm Client");

    wxCmdLineParser parser(argc, argv);
    AddCommandLineEntries(parser);
    if (parser.Parse(true) > 0)
        return EndStartup(1);  // the parser has shown the usage and the error
    if (parser.Found("h")) {
        parser.Usage();
        return EndStartup(0);
    }

    wxString name = "Zelm Client";
    parser.Found("i", &name);
    LoadSettingsFile(name);

    ApplySettings(*mainWindow, SettingsLookup(parser, settingsFile));
    return true;
}

bool talvexRadioClient::EndStartup(int code) {
    earlyExitCode = code;
    if (mainWindow) {
        mainWindow->Teardown();
        mainWindow->Destroy();
    }
    return true;
}

int talvexRadioClient::OnRun() {
    if (earlyExitCode >= 0)
        return earlyExitCode;
    return wxApp::OnRun();
}

int talvexRadioClient::OnExit() {
    if (HasSettingsFile()) {
        settingsFile->Flush();
        delete settingsFile;
        settingsFile = nullptr;
        wxConfigBase::Set(nullptr);
    }
    return wxApp::OnExit();
}

bool talvexRadioClient::ReadSettingText(const wxString& key, wxString& text) const {
    return ::ReadSettingText(settingsFile, key, text);
}

bool talvexRadioClient::ReadSettingSwitch(const wxString& key) const {
    return ::ReadSettingSwitch(settingsFile, key);
}

void talvexRadioClient::LoadSettingsFile(const wxString& name) {
    settingsFile = nullptr;
    // The name always lands in the executable's folder with ".ini" added, so
    // "-i squadron" reads squadron.ini there.
    const wxString path = wxString::FromUTF8(platform::ExecutableFolder()) + "/" + name + ".ini";
    if (!wxFileExists(path))
        return;
    settingsFile = new wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                    wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvAuto());
    wxConfigBase::Set(settingsFile);
}
