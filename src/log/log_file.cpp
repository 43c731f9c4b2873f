#include "log/log_file.h"

#include "log/log_writer.h"

#include <wx/thread.h>

namespace {

// Long enough for any file that takes writes at all.
constexpr int kFinishMs = 2000;

}  // namespace

std::string LogFilePath(const std::string& folder) {
    const char* name = "radio-log.txt";
    return folder.empty() ? name : folder + "/" + name;
}

LogFileTarget& LogFileTarget::Instance() {
    static LogFileTarget* target = new LogFileTarget;  // never deleted: threads may hold it to the end
    return *target;
}

bool LogFileTarget::Open(const std::string& path, long rotateBytes) {
    const int fd = OpenLogFile(path);
    if (fd < 0)
        return false;
    Close();
    std::lock_guard<std::mutex> lock(mutex_);
    // A writer left behind on this file writes first.
    std::vector<std::shared_ptr<LogWriter>> earlier;
    for (const std::shared_ptr<LogWriter>& writer : stuck_) {
        if (writer->Path() == path)
            earlier.push_back(writer);
    }
    writer_ = std::make_shared<LogWriter>(fd, path, kQueueLines, rotateBytes, std::move(earlier));
    open_ = true;
    return true;
}

void LogFileTarget::Close() {
    std::shared_ptr<LogWriter> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing.swap(writer_);
        open_ = false;
    }
    if (closing && !closing->Finish(kFinishMs)) {
        std::lock_guard<std::mutex> lock(mutex_);
        stuck_.push_back(std::move(closing));
    }
}

bool LogFileTarget::IsOpen() const {
    return open_.load();
}

void LogFileTarget::DoLogText(const wxString& line) {
    const wxScopedCharBuffer text = line.utf8_str();
    std::string whole(text.data(), text.length());
    whole += '\n';
    // Under the lock: once Close has taken the writer, no line reaches it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (writer_)
        writer_->Queue(std::move(whole));
}

void LogDirectlyFromThisThread() {
    thread_local bool direct = false;
    if (direct || wxThread::IsMain() || !LogFileTarget::Instance().IsOpen())
        return;
    wxLog::SetThreadActiveTarget(&LogFileTarget::Instance());
    direct = true;
}
