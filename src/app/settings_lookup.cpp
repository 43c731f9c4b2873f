#include "app/settings_lookup.h"

#include <filesystem>
#include <system_error>
#include <wx/cmdline.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>

namespace {

// Settings live in the root group: keys under a group header do not count.
wxString RootKey(const wxString& key) {
    return "/" + key;
}

}  // namespace

bool ReadSettingText(const wxConfigBase* file, const wxString& key, wxString& text) {
    return file && file->Read(RootKey(key), &text);
}

bool ReadSettingSwitch(const wxConfigBase* file, const wxString& key) {
    long value = 0;
    return file && file->Read(RootKey(key), &value) && value != 0;
}

wxString SettingsFileTarget(const wxString& path) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path.utf8_string(), error);
    return error ? path : wxString::FromUTF8(target.string());
}

wxString KeepSetting(wxFileConfig*& file, const wxString& path, const wxString& key, const wxString& value) {
    if (!file) {
        file = new wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE,
                                wxConvAuto());
        file->SetUmask(0077);  // it may come to hold the code word
    }
    if (value.empty())
        file->DeleteEntry(RootKey(key), false);
    else
        file->Write(RootKey(key), value);
    wxLogNull quiet;  // the caller tells the failure its own way
    return file->Flush() ? wxString() : "cannot write " + path;
}

SettingsLookup::SettingsLookup(const wxCmdLineParser& parser, const wxConfigBase* file)
    : parser_(parser), file_(file) {}

bool SettingsLookup::Switch(const wxString& longName) const {
    return parser_.Found(longName) || ReadSettingSwitch(file_, longName);
}

bool SettingsLookup::Option(const wxString& longName, wxString& text) const {
    return parser_.Found(longName, &text) || ReadSettingText(file_, longName, text);
}

bool SettingsLookup::FileOption(const wxString& key, wxString& text) const {
    return ReadSettingText(file_, key, text);
}
