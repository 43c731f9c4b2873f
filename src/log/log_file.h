#pragma once
// The diagnostic log file: "radio-log.txt" beside the executable, one line
// per message ("HH:MM:SS: text"). Every thread hands its lines to a bounded
// queue that a writer thread of the file's own empties and flushes at once:
// an audio thread never waits for the disk (or a pipe nobody reads), and a
// line is in the file moments after it was logged, so a killed process
// loses at most those moments.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/log.h>

// The log file's path in `folder`; the bare name (current directory) when the
// folder is unknown. Folders of any length are kept whole.
std::string LogFilePath(const std::string& folder);

class LogWriter;

// The process's one log file target. It lives as long as the process: a
// thread that still writes to it after the file is closed writes nowhere.
class LogFileTarget : public wxLog {
public:
    static LogFileTarget& Instance();

    // Lines waiting for the writer at most; more are counted, and the count
    // is written when there is room again.
    static constexpr std::size_t kQueueLines = 4096;
    // A file grown beyond this becomes "<path>.1" (one old file is kept) and
    // a new one is begun.
    static constexpr long kRotateBytes = 10L << 20;

    // Empties or creates the file and writes there from now on; false (and
    // nothing written, errno set) when it cannot be opened: a link in its
    // place is not followed, and another user's file is not taken.
    bool Open(const std::string& path, long rotateBytes = kRotateBytes);
    // Writes what is queued and closes the file. A writer that cannot finish
    // within 2 s (a pipe nobody reads) is left behind, not waited for; a
    // later Open of the same file lets it end before writing there.
    void Close();
    bool IsOpen() const;

protected:
    void DoLogText(const wxString& line) override;

private:
    LogFileTarget() = default;
    std::mutex mutex_;  // the current writer
    std::shared_ptr<LogWriter> writer_;
    std::vector<std::shared_ptr<LogWriter>> stuck_;  // writers that could not finish: kept for their threads
    // Read without the lock: voice threads ask on every event.
    std::atomic<bool> open_{false};
};

// Called by a thread other than the GUI thread before it logs: while the log
// file is open, its lines go straight to the file's queue instead of waiting
// in the toolkit's queue for the GUI thread (late, out of order, lost if the
// process dies). Cheap after the first call on a thread.
void LogDirectlyFromThisThread();
