#pragma once
// Where the client keeps its own files. Run from its build tree, a folder the
// user may write, the settings file and the log stay beside the executable.
// Installed (/usr/bin, which only root may write), they follow the XDG base
// directories instead: settings in $XDG_CONFIG_HOME/zelm-client, the log in
// $XDG_STATE_HOME/zelm-client. Sounds and the icon are found beside the
// executable or in <prefix>/share/zelm-client, the prefix being the folder
// above the executable's, so an unpacked package works wherever it lies.

#include <string>
#include <vector>

namespace platform {

// What the choice depends on. Texts are empty when unknown or unset.
struct LayoutFacts {
    std::string executableFolder;
    bool executableFolderWritable = false;
    std::string home;        // $HOME
    std::string configHome;  // $XDG_CONFIG_HOME
    std::string stateHome;   // $XDG_STATE_HOME
};

// Folders without a trailing '/'; an empty folder is the current directory.
struct FileLayout {
    std::string settingsFolder;  // "<name>.ini" is looked up here
    std::string logFolder;       // "radio-log.txt" is written here
};

FileLayout ChooseFileLayout(const LayoutFacts& facts);

// The folders searched for sounds and the icon, in order (after the current
// directory): beside the executable, then <prefix>/share/zelm-client.
std::vector<std::string> AssetFolders(const std::string& executableFolder);

// The user's own folder for the client's settings, installed or not:
// $XDG_CONFIG_HOME/zelm-client, by default ~/.config/zelm-client.
std::string UserConfigFolder(const LayoutFacts& facts);

// The facts of this process: its executable, its environment.
LayoutFacts CurrentLayoutFacts();

// `folder` + "/" + `name`, or `name` alone for the current directory.
std::string PathIn(const std::string& folder, const std::string& name);

// Makes `folder` and any missing folder above it, each private to the user
// (0700); folders that exist are left as they are. True when it is there.
bool MakePrivateFolder(const std::string& folder);

}  // namespace platform
