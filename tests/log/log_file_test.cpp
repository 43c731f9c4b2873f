#include "log/log_file.h"
#include "log/log_writer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/ioctl.h>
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

namespace {

// What the process writes to stderr from here until Text().
class StderrCapture {
public:
    StderrCapture() : path_(TempFolder() + "/stderr") {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    std::string Text() {
        Restore();
        return ReadAll(path_);
    }
    std::string Peek() const { return ReadAll(path_); }

private:
    void Restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// A FIFO for the log whose pipe, one page, is all but full: a long line
// waits until the reader reads, a short one still fits.
struct NearlyFullPipe {
    NearlyFullPipe() : path(TempFolder() + "/radio-log.txt") {
        mkfifo(path.c_str(), 0600);
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        fcntl(reader, F_SETPIPE_SZ, 4096);
        const int fd = open(path.c_str(), O_WRONLY);
        held = write(fd, std::string(4000, '.').data(), 4000);
        close(fd);
    }
    ~NearlyFullPipe() { close(reader); }
    // What the pipe gives until every writer has closed it.
    std::string Drain() {
        fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }
    std::string path;
    int reader = -1;
    ssize_t held = 0;
};

}  // namespace

// A disk that takes no more: the lines are lost, and how many is said where
// someone may still see it when the log ends.
TEST(LogFile, LinesTheFileCouldNotTakeAreCountedOnStderrAtTheEnd) {
    if (geteuid() != 0)
        GTEST_SKIP() << "/dev/full is root's, and the log takes only the user's own files";
    StderrCapture captured;
    {
        ActiveLogFile log("/dev/full");
        ASSERT_TRUE(log.ok());
        for (int i = 0; i < 3; ++i)
            wxLogMessage("ConnectToServer: line %d", i);
    }
    EXPECT_EQ(captured.Text(), "LogFileTarget: 3 lines are missing from /dev/full\n");
}

// When no new file can be made at rotation (here its folder is gone), the
// old one takes the lines and each line tries again.
TEST(LogFile, ANewFileThatCannotBeMadeAtRotationIsTriedAgainAtTheNextLine) {
    const std::string folder = TempFolder(), moved = folder + "-moved";
    ASSERT_TRUE(LogFileTarget::Instance().Open(folder + "/radio-log.txt", 100));
    wxLog* previous = wxLog::SetActiveTarget(&LogFileTarget::Instance());
    ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
    wxLogMessage("first %s", std::string(100, 'f'));  // past the limit
    wxLogMessage("second");
    EXPECT_TRUE(Arrives(moved + "/radio-log.txt", "second"));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    wxLogMessage("third");
    wxLogMessage("fourth");
    wxLog::SetActiveTarget(previous);
    LogFileTarget::Instance().Close();
    EXPECT_NE(ReadAll(folder + "/radio-log.txt").find(": fourth\n"), std::string::npos);
}

// A writer left behind on a pipe nobody read ends before the next one
// writes there: the reader gets all of the first's lines, then the second's.
TEST(LogFile, AWriterLeftBehindEndsBeforeTheNextOneWritesTheSameFile) {
    NearlyFullPipe pipe;
    ASSERT_EQ(pipe.held, 4000);
    wxLog* previous = wxLog::SetActiveTarget(&LogFileTarget::Instance());
    ASSERT_TRUE(LogFileTarget::Instance().Open(pipe.path));
    const int kLines = 20;
    for (int i = 0; i < kLines; ++i)
        wxLogMessage("first writer %d %s", i, std::string(100, 'x'));
    LogFileTarget::Instance().Close();  // cannot finish: left behind
    ASSERT_TRUE(LogFileTarget::Instance().Open(pipe.path));
    wxLogMessage("second writer");
    // Time for a second writer that would not wait to put its short line in.
    int waiting = 0;
    for (int waited = 0; waited < 1000 && ioctl(pipe.reader, FIONREAD, &waiting) == 0 && waiting == pipe.held;
         waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread closing([] { LogFileTarget::Instance().Close(); });
    const std::string text = pipe.Drain();
    closing.join();
    wxLog::SetActiveTarget(previous);
    const size_t lastOfFirst = text.find("first writer " + std::to_string(kLines - 1) + " ");
    ASSERT_NE(lastOfFirst, std::string::npos) << text;
    const std::string second = ": second writer\n";
    EXPECT_GT(text.find(second), lastOfFirst) << text;
    EXPECT_EQ(text.find(second), text.size() - second.size());  // once, at the end
}

// A line refused while a writer left behind finishes is counted, and said on
// stderr once that writer ends.
TEST(LogWriter, ALineRefusedWhileFinishingIsCountedOnStderr) {
    NearlyFullPipe pipe;
    ASSERT_EQ(pipe.held, 4000);
    StderrCapture captured;
    // Its thread outlives Finish: kept to the end of the process.
    static std::unique_ptr<LogWriter> writer;
    writer = std::make_unique<LogWriter>(OpenLogFile(pipe.path), pipe.path, 16, LogFileTarget::kRotateBytes);
    EXPECT_TRUE(writer->Queue(std::string(200, 'w') + "\n"));
    EXPECT_FALSE(writer->Finish(100));  // waits on the pipe
    EXPECT_FALSE(writer->Queue("late\n"));
    EXPECT_EQ(pipe.Drain().find("late"), std::string::npos);
    const std::string said = "LogFileTarget: 1 lines are missing from " + pipe.path + "\n";
    for (int waited = 0; waited < 5000 && captured.Peek() != said; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(captured.Text(), said);
}
