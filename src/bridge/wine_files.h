#pragma once
// Files of the Linux side, reached from inside a Wine prefix.

#include <string>
#include <windows.h>

namespace bridge {

// The Windows name of a Linux path, as Wine maps it (its Z: drive, or
// \\?\unix\ when no drive reaches it). Empty when not running under Wine.
std::wstring WindowsPath(const std::string& linuxPath);

// Opens the file, creating it when absent as a file of mode 0600: Wine
// gives a new file the mode its security descriptor asks for, so one that
// lets only its owner read and write keeps the umask out of it. Another
// program may open it at the same time. INVALID_HANDLE_VALUE on failure.
HANDLE OpenOwnFile(const std::wstring& path);

}  // namespace bridge
