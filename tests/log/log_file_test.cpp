#include "log/log_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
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

// The writer thread has put `text` in the file within a few seconds.
bool Arrives(const std::string& path, const std::string& text) {
    for (int tries = 0; tries < 500; ++tries) {
        if (ReadAll(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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
        EXPECT_TRUE(Arrives(path, "block starts"));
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

// A voice thread's line reaches the file with nothing left for the GUI
// thread to do: a process killed moments after loses nothing.
TEST(LogFile, ALineFromAnotherThreadReachesTheFileAtOnce) {
    const std::string path = TempFolder() + "/radio-log.txt";
    ActiveLogFile log(path);
    ASSERT_TRUE(log.ok());
    std::thread voice([] {
        LogDirectlyFromThisThread();
        wxLogMessage("ProcessTalkStatus: from a voice thread");
    });
    voice.join();
    EXPECT_TRUE(Arrives(path, "ProcessTalkStatus: from a voice thread"));
}

// A log file that takes no writes (a pipe nobody reads) holds up only the
// writer: the voice threads go on at once, what does not fit is counted,
// and the lines arrive once the pipe is read.
TEST(LogFile, ABlockedFileNeverHoldsUpTheVoiceThreads) {
    const std::string fifo = TempFolder() + "/radio-log.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading, never read: the pipe's buffer fills and writes wait.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ActiveLogFile log(fifo);
    ASSERT_TRUE(log.ok());
    const int kLines = 20000;  // about 2 MB: far beyond the pipe and the queue
    std::atomic<bool> done{false};
    std::thread voice([&] {
        LogDirectlyFromThisThread();
        for (int i = 0; i < kLines; ++i)
            wxLogMessage("CalculateAttenuation: block %d %s", i, std::string(80, 'x'));
        done = true;
    });
    for (int waited = 0; waited < 5000 && !done; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done) << "a voice thread waited for the log file";
    voice.join();
    // Drained: the first lines, and the count of those that did not fit.
    std::string text;
    char buffer[65536];
    const int flags = fcntl(reader, F_GETFL);
    fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
    std::thread closing([] { LogFileTarget::Instance().Close(); });
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    closing.join();
    close(reader);
    EXPECT_NE(text.find("CalculateAttenuation: block 0 "), std::string::npos);
    EXPECT_NE(text.find(" lines did not fit in the queue and are lost"), std::string::npos);
}

TEST(LogFile, AFileGrownTooLargeIsKeptAsTheOldOneAndANewOneBegins) {
    const std::string path = TempFolder() + "/radio-log.txt";
    ASSERT_TRUE(LogFileTarget::Instance().Open(path, 4096));
    wxLog* previous = wxLog::SetActiveTarget(&LogFileTarget::Instance());
    for (int i = 0; i < 100; ++i) {
        wxLogMessage("line %d %s", i, std::string(100, 'r'));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    wxLog::SetActiveTarget(previous);
    LogFileTarget::Instance().Close();
    const std::string old = ReadAll(path + ".1"), current = ReadAll(path);
    EXPECT_GE(old.size(), 4096u);
    EXPECT_LT(old.size(), 4096u + 120);  // cut at the line that crossed the limit
    EXPECT_LT(current.size(), old.size() + 1);
    EXPECT_NE(current.find("line 99 "), std::string::npos);
    EXPECT_EQ(current.find("line 0 "), std::string::npos);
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
