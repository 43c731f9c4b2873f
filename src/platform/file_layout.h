#pragma once
// Where the client keeps its own files. Installed, that is with its data in
// <prefix>/share/zelm-client beside the folder it lies in (/usr/bin and
// /usr/share), they follow the XDG base directories: settings in
// $XDG_CONFIG_HOME/zelm-client, the log in $XDG_STATE_HOME/zelm-client.
// Anywhere else (its build tree, a copy) they stay beside the executable.
// Who runs it does not matter: root's files go to root's folders too. Sounds and the icon are found beside the
// executable or in <prefix>/share/zelm-client, the prefix being the folder
// above the executable's, so an unpacked package works wherever it lies.

#include <string>
#include <vector>

namespace platform {

// What the choice depends on. Texts are empty when unknown or unset.
struct LayoutFacts {
    std::string executableFolder;
    bool installed = false;  // its data lies in <prefix>/share/zelm-client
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

// True when <prefix>/share/zelm-client of a client in `executableFolder`
// holds the client's data (a package unpacked anywhere), whoever may write it.
bool IsInstalledIn(const std::string& executableFolder);

// The facts of this process: its executable, its environment.
LayoutFacts CurrentLayoutFacts();

// `folder` + "/" + `name`, or `name` alone for the current directory.
std::string PathIn(const std::string& folder, const std::string& name);

// Makes `folder` and any missing folder above it, each private to the user
// (0700); folders that exist are left as they are. True when it is there.
bool MakePrivateFolder(const std::string& folder);

}  // namespace platform
