#pragma once
// The diagnostic log file: "radio-log.txt" beside the executable, one line
// per message ("HH:MM:SS: text"), flushed at once.

#include <string>

class wxLog;

// The log file's path in `folder`; the bare name (current directory) when the
// folder is unknown. Folders of any length are kept whole.
std::string LogFilePath(const std::string& folder);

// Empties or creates the file and returns a log target writing to it, or null
// when it cannot be opened. The stream stays open until the process ends, so
// lines still in flight from other threads never meet a closed file.
wxLog* CreateLogFileTarget(const std::string& path);
