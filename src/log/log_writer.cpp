#include "log/log_writer.h"

#include <chrono>

LogWriter::LogWriter(std::FILE* file, std::string path, std::size_t queueLines, long rotateBytes)
    : file_(file), path_(std::move(path)), queueLines_(queueLines), rotateBytes_(rotateBytes),
      thread_([this] { Run(); }) {}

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

void LogWriter::Run() {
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
        if (dropped > 0)
            lines.push_back("LogFileTarget: " + std::to_string(dropped) + " lines did not fit in the queue and are lost\n");
        for (const std::string& line : lines)
            Write(line);
        if (file_)
            std::fflush(file_);
        lines.clear();
        if (last)
            break;
    }
    if (file_)
        std::fclose(file_);
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    done_.notify_all();
}

void LogWriter::Write(const std::string& line) {
    if (!file_)
        return;
    std::fwrite(line.data(), 1, line.size(), file_);
    written_ += static_cast<long>(line.size());
    if (written_ < rotateBytes_)
        return;
    std::fclose(file_);
    std::rename(path_.c_str(), (path_ + ".1").c_str());
    file_ = std::fopen(path_.c_str(), "w");
    written_ = 0;
}
