#pragma once
// Where a setting comes from: the command line wins over the settings file.

#include <string>
#include <wx/string.h>

class wxCmdLineParser;
class wxConfigBase;

// Reads `key` from the root group of the settings file. True when the key is
// there, even with an empty value; false without a file or key.
bool ReadSettingText(const wxConfigBase* file, const wxString& key, wxString& text);

// True when `key` is in the root group and reads as a whole number other than
// 0; "yes" and other words are false.
bool ReadSettingSwitch(const wxConfigBase* file, const wxString& key);

// The settings file "<name>.ini" in `folder`. Installed, the folder is the
// user's own, and so is a link there (to their dotfiles, say): the file is
// its final target, so that writing it leaves the link in place. Beside the
// executable, anyone who may write the folder could have planted the link:
// the path is taken as it is, and KeepSetting does not write through it.
wxString SettingsFilePath(const std::string& folder, const wxString& name, bool installed);

// A settings file is a few lines: nothing larger is read as one.
constexpr long SETTINGS_FILE_LIMIT = 1L << 20;

// Writes `key` into the root group of the settings file at `path`, an empty
// value removing it. The file is read afresh and saved at once, so every
// other line stays as it is now, the player's edits since start-up
// included; one that is missing is made, readable by its owner only. A link
// at `path` or another user's file is not written. Returns why it could not,
// or nothing.
wxString KeepSetting(const wxString& path, const wxString& key, const wxString& value);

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
