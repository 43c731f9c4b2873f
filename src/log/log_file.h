#pragma once
// The diagnostic log file: "radio-log.txt" beside the executable, one line
// per message ("HH:MM:SS: text"), written whole and flushed at once on the
// caller's own thread, so a line is in the file even if the process is
// killed right after it.

#include <atomic>
#include <mutex>
#include <string>
#include <wx/log.h>

// The log file's path in `folder`; the bare name (current directory) when the
// folder is unknown. Folders of any length are kept whole.
std::string LogFilePath(const std::string& folder);

// The process's one log file target. It lives as long as the process: a
// thread that still writes to it after the file is closed writes nowhere.
class LogFileTarget : public wxLog {
public:
    static LogFileTarget& Instance();

    // Empties or creates the file and writes there from now on; false (and
    // nothing written) when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;

protected:
    void DoLogText(const wxString& line) override;

private:
    LogFileTarget() = default;
    std::mutex mutex_;
    FILE* file_ = nullptr;
    // Read without the lock: voice threads ask on every event.
    std::atomic<bool> open_{false};
};

// Called by a thread other than the GUI thread before it logs: while the log
// file is open, its lines go straight to the file instead of waiting in the
// toolkit's queue for the GUI thread (late, out of order, lost if the
// process dies). Cheap after the first call on a thread.
void LogDirectlyFromThisThread();
