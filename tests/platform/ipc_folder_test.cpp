// Which folders the settings file's "ipc-folder" may name for the
// simulator's named objects.
#include "platform/ipc_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(IpcFolderRefusal, TakesOnlyAnAbsoluteFolderOfThisUser) {
    char pattern[] = "/tmp/zelm-ipc-folder-XXXXXX";
    const std::string base = mkdtemp(pattern);
    std::ofstream(base + "/file") << "x";
    // Root owns "/": root tries a folder given to another user instead.
    std::string theirs = "/";
    if (geteuid() == 0) {
        theirs = base + "/theirs";
        ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
        ASSERT_EQ(chown(theirs.c_str(), geteuid() + 1, getegid()), 0);
    }
    struct Case {
        std::string folder;
        std::string refusal;
    };
    const Case cases[] = {
        {base, ""},
        {base + "/made", ""},
        {"relative/folder", "not an absolute path"},
        {base + "/file", "not a folder"},
        {base + "/absent/made", "cannot be made (No such file or directory)"},
        {theirs, "belongs to another user"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IpcFolderRefusal(c.folder), c.refusal) << c.folder;

    struct stat info {};
    ASSERT_EQ(stat((base + "/made").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);  // private, as the session's own folder is
    std::filesystem::remove_all(base);
}
