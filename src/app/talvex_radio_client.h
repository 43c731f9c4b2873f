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

    // Writes one key of the settings file (the "Buttons" dialog's); why it
    // could not, or "". A file refused at start-up is never written over.
    wxString KeepSetting(const wxString& key, const wxString& value);

private:
    // Ends start-up early: the main loop is skipped and the process exits
    // with `code` once the toolkit is cleaned up.
    bool EndStartup(int code);

    wxFileConfig* settingsFile = nullptr;
    wxString settingsPath, settingsRefusal;
    std::unique_ptr<platform::NamedMutex> instanceMutex;
    int earlyExitCode = -1;
};
