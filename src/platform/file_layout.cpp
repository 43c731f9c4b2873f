/*
 * Decides where the client's settings and log live, and where its sounds and icon are searched
 * for. CurrentLayoutFacts gathers the executable's folder, whether a data folder lies under its
 * prefix, and the XDG variables. ChooseFileLayout then works from that struct alone. PathIn and
 * MakePrivateFolder build paths inside the chosen folders and create those folders with mode 0700.
 */
#include "platform/file_layout.h"

#include "platform/executable_folder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace platform {

namespace {

const char* kClientFolder = "zelm-client";

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are invalid and ignored), else the default under the home folder;
// empty when neither is known.
std::string XdgFolder(const std::string& variable, const std::string& home, const char* homeDefault) {
    // Example: variable "/x" gives "/x/" plus kClientFolder. With the variable empty and home
    // "/home/p", ".config" gives "/home/p/.config/" plus kClientFolder.
    if (!variable.empty() && variable[0] == '/')
        return variable + "/" + kClientFolder;
    if (!home.empty() && home[0] == '/')
        return home + "/" + homeDefault + "/" + kClientFolder;
    return "";
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

FileLayout ChooseFileLayout(const LayoutFacts& facts) {
    // When the executable's path is unknown or no data folder was found, both folders are the
    // executable's own. An empty one then means the current directory through PathIn.
    if (facts.executableFolder.empty() || !facts.installed)
        return {facts.executableFolder, facts.executableFolder};
    // Either folder may come back empty when neither an absolute variable nor an absolute HOME is
    // set.
    return {UserConfigFolder(facts), XdgFolder(facts.stateHome, facts.home, ".local/state")};
}

std::vector<std::string> AssetFolders(const std::string& executableFolder) {
    if (executableFolder.empty())
        return {};
    // The prefix is the executable folder's parent: "/usr/bin" gives "/usr", so the second folder
    // is "/usr/share/" plus kClientFolder. "/bin" gives an empty prefix and "/share/...".
    const size_t slash = executableFolder.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : executableFolder.substr(0, slash);
    return {executableFolder, prefix + "/share/" + kClientFolder};
}

std::string UserConfigFolder(const LayoutFacts& facts) {
    return XdgFolder(facts.configHome, facts.home, ".config");
}

bool IsInstalledIn(const std::string& executableFolder) {
    if (executableFolder.empty())
        return false;
    // The icon is one of the data files every package carries.
    struct stat info {};
    // back() is the share folder. A missing icon, or a folder in its place, counts as not
    // installed.
    return ::stat((AssetFolders(executableFolder).back() + "/Zelm-Client.ico").c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

LayoutFacts CurrentLayoutFacts() {
    LayoutFacts facts;
    facts.executableFolder = ExecutableFolder();
    facts.installed = IsInstalledIn(facts.executableFolder);
    facts.home = Environment("HOME");
    facts.configHome = Environment("XDG_CONFIG_HOME");
    facts.stateHome = Environment("XDG_STATE_HOME");
    return facts;
}

std::string PathIn(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

bool MakePrivateFolder(const std::string& folder) {
    // The search starts at index 1 to skip the root's slash. For "/a/b/c" it makes "/a" and
    // "/a/b", and the mkdir below makes "/a/b/c". Results here are ignored because existing
    // folders fail with EEXIST.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    struct stat info {};
    // EEXIST also covers a plain file of that name, so the stat then checks that a folder is
    // really there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform
