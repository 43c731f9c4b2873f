#pragma once
// The thread that writes the log file: it takes the lines queued by every
// other thread, writes them at once, and begins a new file when the current
// one grows too large. Lines that never reach the file are counted, and the
// count is said on stderr when the writer ends.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Opens the log file at `path` for appending: never through a link at its
// end, and only when it is this user's. The descriptor, or -1 with errno set
// (EPERM for another user's file).
int OpenLogFile(const std::string& path);

class LogWriter {
public:
    // Takes `fd`, opened at `path` by OpenLogFile. Every writer in `earlier`
    // ends before this one empties the file and writes, so two never write
    // one file at once; they must live as long as this one.
    LogWriter(int fd, std::string path, std::size_t queueLines, long rotateBytes,
              std::vector<std::shared_ptr<LogWriter>> earlier = {});
    ~LogWriter();  // the thread must have ended (Finish returned true)
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Any thread; never waits for the file. False when the queue is full or
    // the writer is finishing (the line is counted).
    bool Queue(std::string line);
    // Writes what is queued, then ends the thread; false when it could not
    // within `waitMs`: the thread then ends on its own once it can, and the
    // writer must be kept alive until the process ends.
    bool Finish(int waitMs);
    const std::string& Path() const { return path_; }

private:
    void Run();
    void AwaitEnd();
    // One line, and a new file when this one has grown too large.
    void Write(const std::string& line);
    // Moves the file aside and opens a new one; while that cannot be done,
    // the old one goes on and the next line tries again.
    void Rotate();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::string> queue_;
    std::size_t dropped_ = 0;
    bool finishing_ = false, finished_ = false;

    int fd_;  // the thread's own
    const std::string path_;
    const std::size_t queueLines_;
    const long rotateBytes_;
    const std::vector<std::shared_ptr<LogWriter>> earlier_;
    long written_ = 0;
    std::size_t lost_ = 0;  // the thread's own: lines that are not in the file
    std::thread thread_;    // last: starts once everything else is ready
};
