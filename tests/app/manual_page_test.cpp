// The manual page keeps up with the command-line table: every switch and
// option, short and long name, has its entry, and so has every key that only
// the settings file gives.
#include "app/command_line.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <wx/cmdline.h>

namespace {

std::string ManualPage() {
    std::ifstream in(ZELM_MANUAL_PAGE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A name as troff wants it written: every '-' escaped.
std::string Troff(const std::string& name) {
    return std::regex_replace(name, std::regex("-"), "\\-");
}

TEST(ManualPage, DescribesEveryOptionOfTheCommandLine) {
    wxCmdLineParser parser;
    AddCommandLineEntries(parser);
    const std::string usage = parser.GetUsageString().utf8_string();
    const std::string page = ManualPage();
    ASSERT_FALSE(page.empty()) << "no manual page at " ZELM_MANUAL_PAGE;

    const std::regex entry("-(\\w), --([\\w-]+)");
    int entries = 0;
    for (std::sregex_iterator it(usage.begin(), usage.end(), entry), end; it != end; ++it, ++entries) {
        const std::string heading = ".BR " + Troff("-" + (*it)[1].str()) + " \", \" " + Troff("--" + (*it)[2].str());
        EXPECT_NE(page.find(heading), std::string::npos) << "no entry " << heading;
    }
    EXPECT_GT(entries, 0) << usage;
}

TEST(ManualPage, DescribesTheKeysOnlyTheSettingsFileGives) {
    const std::string page = ManualPage();
    for (const char* key : {"password-prefix", "reconnect", "connection-limit", "voice-transport", "uhf-button",
                            "vhf-button", "guard-button", "uhf-ear", "vhf-ear", "guard-ear", "transmit-limit",
                            "ipc-folder", "sound-server"})
        EXPECT_NE(page.find(".BI " + Troff(key) + "= "), std::string::npos) << key;
}

}  // namespace
