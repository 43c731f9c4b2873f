#include "log/log_file.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/log.h>

namespace {

std::string TempFolder() {
    char pattern[] = "/tmp/zelm-log-XXXXXX";
    return mkdtemp(pattern);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the file target the active one for a test, and restores afterwards.
class ActiveLogFile {
public:
    explicit ActiveLogFile(const std::string& path) : ok_(LogFileTarget::Instance().Open(path)) {
        previous_ = wxLog::SetActiveTarget(&LogFileTarget::Instance());
    }
    ~ActiveLogFile() {
        wxLog::SetActiveTarget(previous_);
        LogFileTarget::Instance().Close();
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
    wxLog* previous_ = nullptr;
};

}  // namespace

TEST(LogFile, PathBesideTheExecutableOrBareName) {
    EXPECT_EQ(LogFilePath("/opt/zelm"), "/opt/zelm/radio-log.txt");
    EXPECT_EQ(LogFilePath(""), "radio-log.txt");
    const std::string deep = "/" + std::string(300, 'd');  // beyond the 260 bytes of old paths
    EXPECT_EQ(LogFilePath(deep), deep + "/radio-log.txt");
}

TEST(LogFile, EachMessageIsOneStampedLineAndAStartEmptiesTheFile) {
    const std::string path = TempFolder() + "/radio-log.txt";
    {
        std::ofstream old(path);
        old << "from the last run\n";
    }
    {
        ActiveLogFile log(path);
        ASSERT_TRUE(log.ok());
        wxLogMessage("ConnectToServer: handler %llu", 42ULL);
        wxLogMessage("\nblock starts");
        // Written at once, not when the target goes away.
        EXPECT_NE(ReadAll(path).find("handler 42"), std::string::npos);
    }
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.find("from the last run"), std::string::npos);
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d\\d:\\d\\d:\\d\\d: ConnectToServer: handler 42\n"
                                                   "\\d\\d:\\d\\d:\\d\\d: \nblock starts\n")))
        << text;
}

TEST(LogFile, UnwritableFolderGivesNoFile) {
    EXPECT_FALSE(LogFileTarget::Instance().Open("/nonexistent-folder/radio-log.txt"));
    EXPECT_FALSE(LogFileTarget::Instance().IsOpen());
}

// A voice thread's line is in the file when its call returns, with nothing
// left for the GUI thread to do: a process killed right after loses nothing.
TEST(LogFile, ALineFromAnotherThreadIsWrittenOnThatThread) {
    const std::string path = TempFolder() + "/radio-log.txt";
    ActiveLogFile log(path);
    ASSERT_TRUE(log.ok());
    std::thread voice([] {
        LogDirectlyFromThisThread();
        wxLogMessage("ProcessTalkStatus: from a voice thread");
    });
    voice.join();
    EXPECT_NE(ReadAll(path).find("ProcessTalkStatus: from a voice thread"), std::string::npos);
}

TEST(LogFile, LinesFromManyThreadsStayWhole) {
    const std::string path = TempFolder() + "/radio-log.txt";
    const int kThreads = 4, kLines = 200;
    {
        ActiveLogFile log(path);
        ASSERT_TRUE(log.ok());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                LogDirectlyFromThisThread();
                for (int i = 0; i < kLines; ++i)
                    wxLogMessage("radio[%d] line %d %s", t, i, std::string(100, 'a' + t));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    std::istringstream lines(ReadAll(path));
    std::regex whole("\\d\\d:\\d\\d:\\d\\d: radio\\[(\\d)\\] line \\d+ ([a-d])\\2{99}");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, kThreads * kLines);
}
