#include "app/talvex_radio_client.h"

#include "app/apply_settings.h"
#include "app/command_line.h"
#include "app/settings_lookup.h"
#include "app/simulator_folder.h"
#include "platform/ending_signals.h"
#include "platform/file_layout.h"
#include "platform/ipc_folder.h"
#include "platform/x11_display_loss.h"
#include "ui/client_dialog.h"

#include <cstring>
#include <sys/stat.h>
#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

namespace {

const char* kInstanceMutex = "DOZAVUDAD-D9F30F52-5AF2-495B-B187-C8F93625D6ED";
const char* kAnotherInstance =
    "Detected another instance of Zelm Client already running. This instance will quit now.\n\n"
    "Have a Morvane day!";

// Why the file at `path` is not read as a settings file, or "" (also when
// there is none).
wxString SettingsFileRefusal(const wxString& path) {
    struct stat info {};
    if (::stat(path.utf8_str(), &info) != 0)
        return wxEmptyString;
    // A settings file is a few lines: nothing else is read as one.
    if (!S_ISREG(info.st_mode))
        return "settings file " + path + " refused: not a regular file";
    if (info.st_size > SETTINGS_FILE_LIMIT)
        return "settings file " + path + " refused: larger than 1 MiB";
    return wxEmptyString;
}

// Once the window has closed, only the toolkit's own clean-up is left; a
// modal box's loop would hold it until answered.
const int kEndingLimitMs = 1000;

void EndOnSignal(int signal) {
    static bool ending = false;
    if (ending || !mainWindow)
        return;  // already under way
    ending = true;
    mainWindow->EndAsked(wxString::Format("SIG%s", sigabbrev_np(signal)).utf8_str());
    platform::ExitWithin(kEndingLimitMs, 0);
}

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
    // A logout, `kill` or the terminal ends the client as closing its window
    // does, from here on: also while it is still starting.
    const bool signalsCaught = platform::EndOnSignals(EndOnSignal);
    platform::EndOnDisplayLoss([] {
        if (mainWindow)
            mainWindow->EndWithoutDisplay();
    });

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
    const wxString refusal = LoadSettingsFile(name);
    mainWindow->keepSetting = [this](const wxString& key, const wxString& value) { return KeepSetting(key, value); };

    const SettingsLookup settings(parser, settingsFile);
    const wxString folderRefusal = MoveSimulatorFolder(*mainWindow, settings);
    ApplySettings(*mainWindow, settings);
    if (!refusal.empty())
        wxLogMessage("OnInit: %s", refusal);
    if (!folderRefusal.empty())
        wxLogMessage("OnInit: %s", folderRefusal);
    wxLogMessage("OnInit: watching %s for the simulator", wxString::FromUTF8(platform::IpcFolderName()));
    if (!signalsCaught)
        wxLogMessage("OnInit: SIGTERM, SIGINT and SIGHUP cannot be caught; they end the client on the spot");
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
        delete settingsFile;  // never written: what changes is kept by KeepSetting at once
        settingsFile = nullptr;
        wxConfigBase::Set(nullptr);
    }
    return wxApp::OnExit();
}

wxString talvexRadioClient::KeepSetting(const wxString& key, const wxString& value) {
    if (!settingsRefusal.empty())
        return settingsRefusal;
    // Installed, the settings folder may not exist yet.
    const wxString folder = wxFileName(settingsPath).GetPath();
    if (!folder.empty())
        platform::MakePrivateFolder(std::string(folder.utf8_str()));
    return ::KeepSetting(settingsPath, key, value);
}

bool talvexRadioClient::ReadSettingText(const wxString& key, wxString& text) const {
    return ::ReadSettingText(settingsFile, key, text);
}

bool talvexRadioClient::ReadSettingSwitch(const wxString& key) const {
    return ::ReadSettingSwitch(settingsFile, key);
}

wxString talvexRadioClient::LoadSettingsFile(const wxString& name) {
    settingsFile = nullptr;
    // The name always lands in the settings folder with ".ini" added, so
    // "-i squadron" reads squadron.ini there.
    const platform::LayoutFacts facts = platform::CurrentLayoutFacts();
    settingsPath = SettingsFilePath(platform::ChooseFileLayout(facts).settingsFolder, name, facts.installed);
    settingsRefusal = SettingsFileRefusal(settingsPath);
    if (!settingsRefusal.empty() || !wxFileName::Exists(settingsPath))
        return settingsRefusal;  // or no settings file: every setting at its default
    settingsFile = new wxFileConfig(wxEmptyString, wxEmptyString, settingsPath, wxEmptyString,
                                    wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvAuto());
    wxConfigBase::Set(settingsFile);
    return wxEmptyString;
}
