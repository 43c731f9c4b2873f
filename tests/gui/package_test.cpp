// The Debian package as a player gets it: built once by the package_build
// test, unpacked here into a root of its own (dpkg-deb -x), and the client
// started from there under the test's display, by the test's own user and,
// when that is root, by nobody too. Its folder is one a player may not
// write, as /usr/bin is.
#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include "child_process.h"
#include "x11_client_windows.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int kStartTimeoutMs = 15000;
const uid_t kNobody = 65534;

// What a command prints on its standard output; empty when it fails.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        if (pclose(pipe) != 0)
            text.clear();
    }
    return text;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder under /tmp that the client's user owns and others may read.
std::string FolderFor(uid_t user) {
    const std::string folder = MakeTempFolder();
    chmod(folder.c_str(), 0755);
    if (geteuid() == 0) {
        EXPECT_EQ(chown(folder.c_str(), user, user), 0);
    }
    return folder;
}

class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const auto& entry : fs::directory_iterator(ZELM_PACKAGE_DIR)) {
            if (entry.path().extension() == ".deb")
                package = entry.path();
        }
        if (package.empty())
            return;
        root = MakeTempFolder();
        chmod(root.c_str(), 0755);
        unpacked = Output("dpkg-deb -x '" + package + "' '" + root + "' && echo done") == "done\n";
        // Read-only for its owner too, as an installed folder is for a player.
        chmod((root + "/usr/bin").c_str(), 0555);
    }
    static void TearDownTestSuite() {
        if (root.empty())
            return;
        chmod((root + "/usr/bin").c_str(), 0755);
        fs::remove_all(root);
    }
    void SetUp() override {
        ASSERT_FALSE(package.empty()) << "no package in " ZELM_PACKAGE_DIR ": run the package_build test first";
        ASSERT_TRUE(unpacked) << "dpkg-deb -x failed on " << package;
    }

    static std::string package, root;
    static bool unpacked;
};

std::string PackageTest::package, PackageTest::root;
bool PackageTest::unpacked = false;

const char* kDataFiles[] = {"Zelm-Client.ico", "mic_in.wav", "mic_out.wav", "link_lost.wav",
                            "mic_block-48kHz.wav", "HQ-noise-48kHz.wav", "opencircuit.wav"};

TEST_F(PackageTest, HoldsTheClientItsDataMenuEntryIconsLauncherManualsAndDependencies) {
    std::vector<std::string> files = {"usr/bin/zelm-client", "usr/share/applications/zelm-client.desktop",
                                      "usr/share/man/man1/zelm-client.1.gz", "usr/bin/zelm-wine-bridge",
                                      "usr/share/man/man1/zelm-wine-bridge.1.gz"};
    // Built only where mingw-w64 was found; the launcher looks for it there.
    if (ZELM_BRIDGE_EXE_BUILT)
        files.push_back("usr/lib/zelm-client/zelm-bridge.exe");
    for (const char* size : {"48x48", "128x128", "256x256"})
        files.push_back(std::string("usr/share/icons/hicolor/") + size + "/apps/zelm-client.png");
    for (const char* name : kDataFiles)
        files.push_back(std::string("usr/share/zelm-client/") + name);
    for (const std::string& file : files)
        EXPECT_TRUE(fs::is_regular_file(root + "/" + file)) << file;

    EXPECT_NE(Output("desktop-file-validate '" + root + "/usr/share/applications/zelm-client.desktop' && echo valid"),
              "")
        << "the menu entry does not validate";
    const std::string manual = Output("MANWIDTH=80 man -l '" + root + "/usr/share/man/man1/zelm-client.1.gz'");
    EXPECT_NE(manual.find("zelm-client - voice radio"), std::string::npos) << manual;
    EXPECT_EQ(access((root + "/usr/bin/zelm-wine-bridge").c_str(), X_OK), 0) << "the launcher cannot be run";
    const std::string launcherManual =
        Output("MANWIDTH=80 man -l '" + root + "/usr/share/man/man1/zelm-wine-bridge.1.gz'");
    EXPECT_NE(launcherManual.find("zelm-wine-bridge - run the simulator's bridge under Wine or Proton"),
              std::string::npos)
        << launcherManual;

    // The libraries the client is linked with, as dpkg-shlibdeps found them.
    const std::string depends = Output("dpkg-deb -f '" + package + "' Depends");
    for (const char* library : {"libwxgtk3.2-1", "libportaudio2", "libopus0", "libssl3", "libprotobuf-lite"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing in: " << depends;
}

TEST_F(PackageTest, UnpackedClientFindsItsSoundsAndIconAndKeepsItsFilesInTheUsersFolders) {
    // A player, and root (who may write every folder of the package, but
    // whose files still belong in root's own folders).
    std::vector<uid_t> users = {geteuid()};
    if (geteuid() == 0)
        users.push_back(kNobody);
    for (const uid_t user : users) {
        SCOPED_TRACE("uid " + std::to_string(user));
        const std::string home = FolderFor(user), runtime = FolderFor(user), work = FolderFor(user);
        const std::string config = home + "/config", state = home + "/state";
        // The settings file where an installed client looks for it, made as the
        // player would (the folder is the client's own: it makes it 0700 itself).
        fs::create_directories(config + "/zelm-client");
        std::ofstream(config + "/zelm-client/Zelm Client.ini") << "log=1\n";
        for (const std::string& path : {config, config + "/zelm-client", config + "/zelm-client/Zelm Client.ini"}) {
            ASSERT_EQ(chown(path.c_str(), user, user), 0);
        }

        // Started from an empty folder: nothing is found in the current one.
        const pid_t pid = StartProcessAs(user == geteuid() ? kSameUser : user, root + "/usr/bin/zelm-client", {},
                                         work,
                                         {"HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + state,
                                          "XDG_RUNTIME_DIR=" + runtime, "ZELM_AUDIO_DIR=" + work});
        X11ClientWindows x11;
        ASSERT_TRUE(x11.connected()) << "no X display: run through scripts/test";
        const Window main = x11.WaitForWindow(pid, "Zelm Client", kStartTimeoutMs);
        ASSERT_NE(main, None) << Contents(work + "/output.txt");
        // Without its icon file the window offers the desktop no icon at all.
        EXPECT_FALSE(x11.IconWidths(main).empty()) << "the window's icon was not found";
        x11.RequestClose(main);
        EXPECT_EQ(WaitForExit(pid, 10000), 0);

        const std::string logFolder = state + "/zelm-client";
        const std::string log = Contents(logFolder + "/radio-log.txt");
        ASSERT_FALSE(log.empty()) << "no log in " << logFolder << "; the settings file was not read there";
        struct stat info {};
        ASSERT_EQ(stat(logFolder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_FALSE(fs::exists(root + "/usr/bin/radio-log.txt"));
        // Every sound and the icon came from the package's data folder (the
        // sidetone's is looked up only when a connection needs it).
        for (const char* name : kDataFiles) {
            if (std::string(name) == "opencircuit.wav")
                continue;
            const std::string line = std::string(name) + " from " + root + "/usr/share/zelm-client/" + name;
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        EXPECT_EQ(log.find("not found"), std::string::npos) << log;
        fs::remove_all(home);
        fs::remove_all(runtime);
        fs::remove_all(work);
    }
}

}  // namespace
