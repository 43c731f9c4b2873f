#pragma once
// The thread that writes the log file: it takes the lines queued by every
// other thread, writes and flushes them, and begins a new file when the
// current one grows too large.

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogWriter {
public:
    // Takes `file`, opened at `path`.
    LogWriter(std::FILE* file, std::string path, std::size_t queueLines, long rotateBytes);
    ~LogWriter();  // the thread must have ended (Finish returned true)
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Any thread; never waits for the file. False when the queue is full
    // (the line is counted).
    bool Queue(std::string line);
    // Writes what is queued, then ends the thread; false when it could not
    // within `waitMs`: the thread then ends on its own once it can, and the
    // writer must be kept alive until the process ends.
    bool Finish(int waitMs);

private:
    void Run();
    // One line, and a new file when this one has grown too large.
    void Write(const std::string& line);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::string> queue_;
    std::size_t dropped_ = 0;
    bool finishing_ = false, finished_ = false;

    std::FILE* file_;  // the thread's own
    const std::string path_;
    const std::size_t queueLines_;
    const long rotateBytes_;
    long written_ = 0;
    std::thread thread_;  // last: starts once everything else is ready
};
