// Beside the executable, another user who may write the folder can plant a
// link or a file of theirs where the client writes its log and settings.
// Neither is ever written through.
#include "app/settings_lookup.h"
#include "log/log_file.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(PlantedFiles, AreNotWrittenThrough) {
    char folderTemplate[] = "/tmp/zelm-planted-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate, victim = folder + "/victim";
    const uid_t nobody = 65534;
    struct File {
        const char* name;
        std::string path;
        std::function<bool()> write;  // true when written
    } files[] = {
        {"the log", folder + "/radio-log.txt",
         [&] {
             const bool opened = LogFileTarget::Instance().Open(folder + "/radio-log.txt");
             LogFileTarget::Instance().Close();
             return opened;
         }},
        {"the settings file", folder + "/Zelm Client.ini",
         [&] { return KeepSetting(SettingsFilePath(folder, "Zelm Client", false), "uhf-ear", "left").empty(); }},
    };
    struct Plant {
        const char* name;
        std::string victim;  // what must stay untouched
        std::function<void(const std::string& path)> plant;
    } plants[] = {
        {"a link to the player's file", victim,
         [&](const std::string& path) { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); }},
        {"another user's file", "",
         [&](const std::string& path) {
             std::ofstream(path) << "keep=1\n";
             ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
         }},
    };
    for (const File& file : files) {
        for (const Plant& plant : plants) {
            SCOPED_TRACE(std::string(file.name) + ", " + plant.name);
            if (plant.victim.empty() && geteuid() != 0)
                continue;  // only root may give a file away
            std::ofstream(victim) << "keep=1\n";
            plant.plant(file.path);
            EXPECT_FALSE(file.write());
            EXPECT_EQ(ReadAll(plant.victim.empty() ? file.path : plant.victim), "keep=1\n");
            std::filesystem::remove(file.path);
        }
    }
    std::filesystem::remove_all(folder);
}
