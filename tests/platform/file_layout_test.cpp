/*
 * Checks the platform file-layout rules: where settings and the log go, given the facts about the
 * executable's folder and the user's environment; when a folder counts as installed; where assets
 * are looked for; and how private folders are made. The layout choice is tested from a table of
 * facts, and the other checks run against real folders under `/tmp`.
 */
#include "platform/file_layout.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

using platform::LayoutFacts;

TEST(FileLayout, SettingsAndLogInTheUsersFoldersWhenInstalledElseBesideTheExecutable) {
    // By the expectations in the table, the `LayoutFacts` fields are the executable's folder,
    // whether it is installed, the home folder, the XDG config home and the XDG state home.
    struct Case {
        const char* what;
        LayoutFacts facts;
        const char* settingsFolder;
        const char* logFolder;
    } cases[] = {
        {"build tree, XDG unset", {"/home/ann/zelm/build/bin", false, "/home/ann", "", ""},
         "/home/ann/zelm/build/bin", "/home/ann/zelm/build/bin"},
        {"build tree, XDG set", {"/home/ann/zelm/build/bin", false, "/home/ann", "/cfg", "/state"},
         "/home/ann/zelm/build/bin", "/home/ann/zelm/build/bin"},
        {"installed, XDG unset", {"/usr/bin", true, "/home/ann", "", ""},
         "/home/ann/.config/zelm-client", "/home/ann/.local/state/zelm-client"},
        {"installed, XDG set", {"/usr/bin", true, "/home/ann", "/cfg", "/state"},
         "/cfg/zelm-client", "/state/zelm-client"},
        {"installed, XDG relative (invalid)", {"/usr/bin", true, "/home/ann", "cfg", "state"},
         "/home/ann/.config/zelm-client", "/home/ann/.local/state/zelm-client"},
        {"installed, only XDG set", {"/usr/bin", true, "", "/cfg", "/state"}, "/cfg/zelm-client",
         "/state/zelm-client"},
        {"installed, no home at all", {"/usr/bin", true, "", "", ""}, "", ""},
        {"executable's folder unknown", {"", true, "/home/ann", "/cfg", "/state"}, "", ""},
    };
    // `SCOPED_TRACE` labels any failure with the case's name. An uninstalled build keeps both
    // folders beside the executable. A relative XDG value falls back to the home folder. An
    // unknown executable folder, or no home and no XDG, gives empty folders.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::FileLayout layout = platform::ChooseFileLayout(c.facts);
        EXPECT_EQ(layout.settingsFolder, c.settingsFolder);
        EXPECT_EQ(layout.logFolder, c.logFolder);
    }
}

TEST(FileLayout, InstalledIsWhereTheDataLiesNotWhoMayWriteThere) {
    char pattern[] = "/tmp/zelm-installed-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string bin = root + "/usr/bin", share = root + "/usr/share/zelm-client";
    std::filesystem::create_directories(bin);
    // A writable folder without the data beside it: a build tree or a copy.
    EXPECT_FALSE(platform::IsInstalledIn(bin));
    std::filesystem::create_directories(share);
    EXPECT_FALSE(platform::IsInstalledIn(bin)) << "an empty data folder";
    // An empty icon file is enough, so only the file's presence is checked.
    std::fclose(std::fopen((share + "/Zelm-Client.ico").c_str(), "w"));
    // Installed, though the test (root, say) may write every folder here.
    EXPECT_TRUE(platform::IsInstalledIn(bin));
    EXPECT_FALSE(platform::IsInstalledIn(""));
    std::filesystem::remove_all(root);
}

TEST(FileLayout, AssetsBesideTheExecutableThenInThePrefixsShareFolder) {
    using Folders = std::vector<std::string>;
    // The share folder is the executable folder's parent followed by `share/zelm-client`, and it
    // comes after the executable's own folder.
    EXPECT_EQ(platform::AssetFolders("/usr/bin"), (Folders{"/usr/bin", "/usr/share/zelm-client"}));
    EXPECT_EQ(platform::AssetFolders("/tmp/root/usr/bin"),
              (Folders{"/tmp/root/usr/bin", "/tmp/root/usr/share/zelm-client"}));
    EXPECT_EQ(platform::AssetFolders("/home/ann/zelm/build/bin"),
              (Folders{"/home/ann/zelm/build/bin", "/home/ann/zelm/build/share/zelm-client"}));
    EXPECT_EQ(platform::AssetFolders(""), Folders{});
}

TEST(FileLayout, PrivateFolderIsMadeWithItsParentsAndExistingOnesKeepTheirMode) {
    char pattern[] = "/tmp/zelm-layout-XXXXXX";
    const std::string base = mkdtemp(pattern);
    ::chmod(base.c_str(), 0755);
    const std::string folder = base + "/state/zelm-client";
    ASSERT_TRUE(platform::MakePrivateFolder(folder));
    struct stat info {};
    // Both the missing intermediate folder and the target are made 0700.
    for (const std::string& made : {base + "/state", folder}) {
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    ASSERT_EQ(::stat(base.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(platform::MakePrivateFolder(folder)) << "a folder that is there already";

    const std::string file = base + "/file";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
    // A path that exists as a regular file is refused.
    EXPECT_FALSE(platform::MakePrivateFolder(file)) << "a file is no folder";
    std::filesystem::remove_all(base);
}

}  // namespace
