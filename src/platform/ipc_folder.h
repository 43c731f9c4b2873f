#pragma once
#include <string>

namespace platform {

// The folder that holds the session's named objects (lock files and shared
// memory areas): $XDG_RUNTIME_DIR, or /dev/shm when it is unset or empty.
// Two processes with different XDG_RUNTIME_DIR live in different sessions.
std::string IpcFolder();

// The same folder without allocating: for callers on audio threads. The
// text belongs to the environment or is a literal.
const char* IpcFolderName();

// IpcFolder() + "/" + name.
std::string IpcPath(const std::string& name);

}  // namespace platform
