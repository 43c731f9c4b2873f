#include "log/log_file.h"

#include <cstdio>
#include <wx/thread.h>

std::string LogFilePath(const std::string& folder) {
    const char* name = "radio-log.txt";
    return folder.empty() ? name : folder + "/" + name;
}

LogFileTarget& LogFileTarget::Instance() {
    static LogFileTarget* target = new LogFileTarget;  // never deleted: threads may hold it to the end
    return *target;
}

bool LogFileTarget::Open(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_)
        std::fclose(file_);
    file_ = file;
    open_ = true;
    return true;
}

void LogFileTarget::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    open_ = false;
}

bool LogFileTarget::IsOpen() const {
    return open_.load();
}

void LogFileTarget::DoLogText(const wxString& line) {
    const wxScopedCharBuffer text = line.utf8_str();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return;
    // One write of the whole line, then flushed: lines never interleave.
    std::string whole(text.data(), text.length());
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), file_);
    std::fflush(file_);
}

void LogDirectlyFromThisThread() {
    thread_local bool direct = false;
    if (direct || wxThread::IsMain() || !LogFileTarget::Instance().IsOpen())
        return;
    wxLog::SetThreadActiveTarget(&LogFileTarget::Instance());
    direct = true;
}
