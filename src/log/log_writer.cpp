#include "log/log_writer.h"

#include "platform/own_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// False when the line could not be written whole (a full disk, a failing
// device).
bool WriteAll(int fd, const std::string& line) {
    for (size_t done = 0; done < line.size();) {
        const ssize_t put = ::write(fd, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

int OpenLogFile(const std::string& path) {
    return platform::OpenOwnFile(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0666);
}

LogWriter::LogWriter(int fd, std::string path, std::size_t queueLines, long rotateBytes,
                     std::vector<std::shared_ptr<LogWriter>> earlier)
    : fd_(fd), path_(std::move(path)), queueLines_(queueLines), rotateBytes_(rotateBytes),
      earlier_(std::move(earlier)), thread_([this] { Run(); }) {}

LogWriter::~LogWriter() {
    if (thread_.joinable())
        thread_.join();
}

bool LogWriter::Queue(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finishing_ || queue_.size() >= queueLines_) {
            ++dropped_;
            return false;
        }
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
    return true;
}

bool LogWriter::Finish(int waitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    finishing_ = true;
    wake_.notify_one();
    if (!done_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return finished_; })) {
        thread_.detach();
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

void LogWriter::AwaitEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
}

void LogWriter::Run() {
    for (const std::shared_ptr<LogWriter>& writer : earlier_)
        writer->AwaitEnd();
    // Every run begins a fresh file.
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
        ::ftruncate(fd_, 0);
    std::vector<std::string> lines;
    for (;;) {
        std::size_t dropped = 0;
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
            lines.swap(queue_);
            std::swap(dropped, dropped_);
            last = finishing_;
        }
        // Outside the lock: a slow file holds up nobody but this thread.
        if (dropped > 0) {
            lost_ += dropped;
            lines.push_back("LogFileTarget: " + std::to_string(dropped) +
                            " lines did not fit in the queue and are lost\n");
        }
        for (const std::string& line : lines)
            Write(line);
        lines.clear();
        if (last)
            break;
    }
    ::close(fd_);
    std::size_t lost = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lost = lost_ + dropped_;
    }
    // Said where someone may still see it: the file could not take it.
    if (lost > 0)
        std::fprintf(stderr, "LogFileTarget: %zu lines are missing from %s\n", lost, path_.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    done_.notify_all();
}

void LogWriter::Write(const std::string& line) {
    if (WriteAll(fd_, line))
        written_ += static_cast<long>(line.size());
    else
        ++lost_;
    if (written_ >= rotateBytes_)
        Rotate();
}

void LogWriter::Rotate() {
    // Once moved, the file at `path_` may already be the old one: a retry
    // finds nothing there to move.
    std::rename(path_.c_str(), (path_ + ".1").c_str());
    const int fd = OpenLogFile(path_);
    if (fd < 0)
        return;
    // Where the move failed this is the same file again, and it goes on.
    ::close(fd_);
    fd_ = fd;
    written_ = 0;
}
