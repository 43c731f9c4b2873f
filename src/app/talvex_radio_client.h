#pragma once
// The application: single-instance guard, command line, settings file, and
// the start and end of the process.

#include "platform/named_mutex.h"

#include <memory>
#include <wx/app.h>

class wxConfigBase;
class wxFileConfig;

class talvexRadioClient : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    virtual wxFileConfig* GetSettingsFile() const { return settingsFile; }
    virtual bool HasSettingsFile() const { return settingsFile != nullptr; }
    virtual bool ReadSettingText(const wxString& key, wxString& text) const;
    virtual bool ReadSettingSwitch(const wxString& key) const;

    // Opens "<name>.ini" in the settings folder (beside the executable, or
    // the user's config folder when installed) if it is there; why it was
    // refused, or "".
    wxString LoadSettingsFile(const wxString& name);

    // Writes a setting the player changed in the window into the settings
    // file, which is made when there is none yet (not over a refused one).
    void KeepSetting(const char* key, const char* value);

private:
    // Ends start-up early: the main loop is skipped and the process exits
    // with `code` once the toolkit is cleaned up.
    bool EndStartup(int code);
    void OpenSettingsFile();

    wxFileConfig* settingsFile = nullptr;
    wxString settingsPath;     // where the settings file is or would be
    wxString settingsRefusal;  // why the file there was refused, or ""
    std::unique_ptr<platform::NamedMutex> instanceMutex;
    int earlyExitCode = -1;
};
