/*
 * Looks up settings in a wxCmdLineParser and an optional settings file, with the command line
 * taking precedence, and reads only keys in the file's root group. KeepSetting changes one key by
 * reading the file under a size limit, editing it in memory, saving it to a buffer and replacing
 * the file as a whole.
 */
#include "app/settings_lookup.h"

#include "platform/file_layout.h"
#include "platform/own_file.h"

#include <filesystem>
#include <system_error>
#include <wx/cmdline.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace {

// Settings live in the root group: keys under a group header do not count.
wxString RootKey(const wxString& key) {
    return "/" + key;
}

}  // namespace

// A null file reads as absent.
bool ReadSettingText(const wxConfigBase* file, const wxString& key, wxString& text) {
    return file && file->Read(RootKey(key), &text);
}

bool ReadSettingSwitch(const wxConfigBase* file, const wxString& key) {
    long value = 0;
    // Only a value that reads as a nonzero number turns the switch on; "0" is off.
    return file && file->Read(RootKey(key), &value) && value != 0;
}

wxString SettingsFilePath(const std::string& folder, const wxString& name, bool installed) {
    const std::string path = platform::PathIn(folder, name.utf8_string() + ".ini");
    if (!installed)
        return wxString::FromUTF8(path);
    std::error_code error;
    // For an installed copy a symbolic link is resolved, so edits go to the file it leads to.
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    return wxString::FromUTF8(error ? path : target.string());  // a link that leads nowhere stays itself
}

wxString KeepSetting(const wxString& path, const wxString& key, const wxString& value) {
    const std::string target = path.utf8_string();
    std::string text, problem;
    if (platform::ReadOwnFile(target, SETTINGS_FILE_LIMIT, false, text, problem) == platform::OwnFileRead::Unusable)
        return "cannot write " + wxString::FromUTF8(problem);
    wxMemoryInputStream in(text.data(), text.size());
    wxFileConfig file(in, wxConvAuto());
    // An empty value removes the key rather than storing it empty.
    if (value.empty())
        file.DeleteEntry(RootKey(key), false);
    else
        file.Write(RootKey(key), value);
    wxMemoryOutputStream out;
    wxLogNull quiet;  // the caller tells the failure its own way
    if (!file.Save(out, wxConvUTF8))
        return "cannot write " + path;
    std::string saved(out.GetLength(), '\0');
    out.CopyTo(&saved[0], saved.size());
    // An empty string means success.
    return platform::ReplaceFile(target, saved) ? wxString() : "cannot write " + path;
}

SettingsLookup::SettingsLookup(const wxCmdLineParser& parser, const wxConfigBase* file)
    : parser_(parser), file_(file) {}

bool SettingsLookup::Switch(const wxString& longName) const {
    // A switch set in the file cannot be turned off from the command line: a switch that is absent
    // there falls through to the file.
    return parser_.Found(longName) || ReadSettingSwitch(file_, longName);
}

bool SettingsLookup::Option(const wxString& longName, wxString& text) const {
    return parser_.Found(longName, &text) || ReadSettingText(file_, longName, text);
}

// The command line is never consulted, so a value such as password-prefix can only come from the
// file.
bool SettingsLookup::FileOption(const wxString& key, wxString& text) const {
    return ReadSettingText(file_, key, text);
}
