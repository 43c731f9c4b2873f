#pragma once
// Where a setting comes from: the command line wins over the settings file.

#include <wx/string.h>

class wxCmdLineParser;
class wxConfigBase;
class wxFileConfig;

// Reads `key` from the root group of the settings file. True when the key is
// there, even with an empty value; false without a file or key.
bool ReadSettingText(const wxConfigBase* file, const wxString& key, wxString& text);

// True when `key` is in the root group and reads as a whole number other than
// 0; "yes" and other words are false.
bool ReadSettingSwitch(const wxConfigBase* file, const wxString& key);

// The file `path` names: a link's final target, so that writing the file
// leaves the link (to the user's dotfiles, say) in place; `path` itself when
// it is no link or leads nowhere.
wxString SettingsFileTarget(const wxString& path);

// Writes `key` into the root group of the settings file at `path`, an empty
// value removing it, and saves the file at once. `file` is the file as read
// at start-up, or null: it is read (or made, readable by its owner only)
// then. Returns why it could not, or nothing.
wxString KeepSetting(wxFileConfig*& file, const wxString& path, const wxString& key, const wxString& value);

class SettingsLookup {
public:
    // `file` may be null (no settings file). Both must outlive the lookup.
    SettingsLookup(const wxCmdLineParser& parser, const wxConfigBase* file);

    // On when given on the command line, else when the file sets it. A switch
    // that the file sets cannot be switched off from the command line.
    bool Switch(const wxString& longName) const;

    // Given when the command line has it with a value, else when the file has
    // the key (the value may be empty). `text` is written only when given.
    bool Option(const wxString& longName, wxString& text) const;

    // A setting that only the settings file may give.
    bool FileOption(const wxString& key, wxString& text) const;

private:
    const wxCmdLineParser& parser_;
    const wxConfigBase* file_;
};
