#include "app/command_line.h"
#include "app/settings_lookup.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>

namespace {

// A parsed command line over the client's table, and a settings file made
// from ini text.
class Lookup {
public:
    Lookup(std::vector<const char*> args, const char* ini) {
        args.insert(args.begin(), "zelm-client");
        parser_.SetCmdLine(static_cast<int>(args.size()), const_cast<char**>(args.data()));
        AddCommandLineEntries(parser_);
        parseResult = parser_.Parse(false);
        if (ini) {
            wxStringInputStream stream(ini);
            file_ = std::make_unique<wxFileConfig>(stream);
        }
        lookup = std::make_unique<SettingsLookup>(parser_, file_.get());
    }

    int parseResult = -1;
    std::unique_ptr<SettingsLookup> lookup;

private:
    wxCmdLineParser parser_;
    std::unique_ptr<wxFileConfig> file_;
};

wxString OptionText(const Lookup& l, const char* key) {
    wxString text = "<unset>";
    return l.lookup->Option(key, text) ? text : wxString("<absent>");
}

}  // namespace

TEST(SettingsLookup, CommandLineWinsOverTheFile) {
    Lookup l({"-n", "Viper", "--server=10.0.0.1", "-f", "3"},
             "nickname=Ghost\nserver=192.168.1.1\nport=1234\nfuzz=9\n");
    ASSERT_EQ(l.parseResult, 0);
    EXPECT_EQ(OptionText(l, "nickname"), "Viper");
    EXPECT_EQ(OptionText(l, "server"), "10.0.0.1");
    EXPECT_EQ(OptionText(l, "fuzz"), "3");
    EXPECT_EQ(OptionText(l, "port"), "1234");  // only in the file
    EXPECT_EQ(OptionText(l, "uhf"), "<absent>");
}

TEST(SettingsLookup, EmptyFileValueIsGiven) {
    Lookup l({}, "port=\nword=\n");
    EXPECT_EQ(OptionText(l, "port"), "");
    EXPECT_EQ(OptionText(l, "word"), "");
}

TEST(SettingsLookup, SwitchesFromEitherSourceAndNeverOffFromTheCommandLine) {
    Lookup l({"-c", "-F"}, "duplex=1\nlog=0\nquick=yes\nloudness=2\nconnect=0\n");
    ASSERT_EQ(l.parseResult, 0);
    EXPECT_TRUE(l.lookup->Switch("connect"));       // command line beats connect=0
    EXPECT_TRUE(l.lookup->Switch("force-local"));   // command line, short name F
    EXPECT_FALSE(l.lookup->Switch("fuzz"));         // f is not F
    EXPECT_TRUE(l.lookup->Switch("duplex"));        // file 1
    EXPECT_FALSE(l.lookup->Switch("log"));          // file 0
    EXPECT_FALSE(l.lookup->Switch("quick"));        // a word is not a number
    EXPECT_TRUE(l.lookup->Switch("loudness"));      // any number but 0
    EXPECT_FALSE(l.lookup->Switch("nofx"));         // nowhere
}

TEST(SettingsLookup, KeysUnderAGroupHeaderAreIgnored) {
    Lookup l({}, "server=1.2.3.4\n[client]\nnickname=Ghost\nlog=1\n");
    EXPECT_EQ(OptionText(l, "server"), "1.2.3.4");
    EXPECT_EQ(OptionText(l, "nickname"), "<absent>");
    EXPECT_FALSE(l.lookup->Switch("log"));
}

TEST(SettingsLookup, NoFileMeansCommandLineOnly) {
    Lookup l({"--tone", "wave:2"}, nullptr);
    EXPECT_EQ(OptionText(l, "tone"), "wave:2");
    EXPECT_EQ(OptionText(l, "toneVol"), "<absent>");
    EXPECT_FALSE(l.lookup->Switch("log"));
}

TEST(CommandLine, RefusesUnknownOptionsAndOptionsWithoutValue) {
    EXPECT_GT(Lookup({"-x"}, nullptr).parseResult, 0);
    EXPECT_GT(Lookup({"-n"}, nullptr).parseResult, 0);
    EXPECT_EQ(Lookup({"-h"}, nullptr).parseResult, 0);  // help is an ordinary switch here
    EXPECT_EQ(Lookup({"-B", "-L", "-N", "-S", "2", "-U", "-1", "-V", "3", "-W", "-9", "-H", "-8",
                      "-C", "mic", "-P", "spk", "-i", "sq", "-k", "-l", "-m", "-o", "all", "-q",
                      "-t", "loop", "-u", "251000", "-v", "124000", "-w", "secret", "-p", "1", "-d"},
                     nullptr)
                  .parseResult,
              0);
}

// What the window keeps (its button bindings) lands in the file at once, and
// a restart reads it back; the user's other lines stay as they were.
TEST(KeepSetting, WritesOneRootKeyAtOnceAndLeavesTheRest) {
    char folderTemplate[] = "/tmp/zelm-keep-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const wxString path = wxString::FromUTF8(folder + "/Zelm Client.ini");
    auto fileText = [&] {
        std::ifstream in(path.utf8_string());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    auto readBack = [&](const char* key) {
        wxFileConfig restarted(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE,
                               wxConvAuto());
        wxString text = "<absent>";
        ReadSettingText(&restarted, key, text);
        return text.utf8_string();
    };

    // No file yet: one is made, for its owner's eyes only.
    EXPECT_EQ(KeepSetting(path, "uhf-button", "0300ab,1,5,Stick, left"), "");
    struct stat info {};
    ASSERT_EQ(stat(path.utf8_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readBack("uhf-button"), "0300ab,1,5,Stick, left");

    // The user's own file: comments, keys and groups stay.
    {
        std::ofstream out(path.utf8_string());
        out << "# squadron\nserver=10.0.0.1\nuhf-button=old\n[extra]\nvhf-button=not mine\n";
    }
    EXPECT_EQ(KeepSetting(path, "vhf-button", "0300ab,2,1,Pedals"), "");
    EXPECT_EQ(KeepSetting(path, "uhf-button", ""), "");  // cleared: the key goes
    EXPECT_EQ(readBack("vhf-button"), "0300ab,2,1,Pedals");
    EXPECT_EQ(readBack("uhf-button"), "<absent>");
    EXPECT_EQ(readBack("server"), "10.0.0.1");
    EXPECT_NE(fileText().find("# squadron"), std::string::npos) << fileText();
    EXPECT_NE(fileText().find("[extra]\nvhf-button=not mine"), std::string::npos) << fileText();

    // Installed, a link (to the user's dotfiles) stays a link: its target is
    // written.
    const wxString link = wxString::FromUTF8(folder + "/linked.ini");
    ASSERT_EQ(symlink(path.utf8_str(), link.utf8_str()), 0);
    EXPECT_EQ(SettingsFilePath(folder, "linked", true), path);
    EXPECT_EQ(SettingsFilePath(folder, "none", true), folder + "/none.ini");
    EXPECT_EQ(SettingsFilePath(folder, "linked", false), link);
    EXPECT_EQ(KeepSetting(SettingsFilePath(folder, "linked", true), "guard-button", "0300ab,1,2,Box"), "");
    EXPECT_TRUE(std::filesystem::is_symlink(link.utf8_string()));
    EXPECT_EQ(readBack("guard-button"), "0300ab,1,2,Box");

    // A folder that is not there: said, not hidden.
    const wxString nowhere = wxString::FromUTF8(folder + "/missing/Zelm Client.ini");
    EXPECT_EQ(KeepSetting(nowhere, "uhf-button", "x"), "cannot write " + nowhere);
    std::filesystem::remove_all(folder);
}

// The player may edit the file while the client runs: choosing an ear then
// changes that one key and keeps every other line as the file has it now.
TEST(KeepSetting, KeepsWhatThePlayerWroteWhileTheClientRuns) {
    char folderTemplate[] = "/tmp/zelm-keep-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string path = folder + "/Zelm Client.ini";
    std::ofstream(path) << "server=10.0.0.1\n";
    // What start-up read, held as the client holds it.
    wxFileConfig startUp(wxEmptyString, wxEmptyString, wxString::FromUTF8(path), wxEmptyString,
                         wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
    std::ofstream(path) << "server=10.0.0.1\n# tonight's\nword=ramrod\n";
    EXPECT_EQ(KeepSetting(wxString::FromUTF8(path), "uhf-ear", "left"), "");
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), "server=10.0.0.1\n# tonight's\nword=ramrod\nuhf-ear=left\n");
    std::filesystem::remove_all(folder);
}
