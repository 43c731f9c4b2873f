#pragma once
#include <string>

namespace platform {

// The folder that holds the session's named objects (lock files and shared
// memory areas): $XDG_RUNTIME_DIR, or /dev/shm when it is unset or empty.
// Two processes with different XDG_RUNTIME_DIR live in different sessions.
// UseIpcFolder moves it for the rest of the process.
std::string IpcFolder();

// The same folder without allocating: for callers on audio threads. The
// text belongs to the environment, is a literal, or lives for the process.
const char* IpcFolderName();

// IpcFolder() + "/" + name.
std::string IpcPath(const std::string& name);

// Why `folder` cannot hold the named objects, or "" when it can: it must be
// an absolute path to a folder of this user; a missing one is made (0700),
// its parent is not.
std::string IpcFolderRefusal(const std::string& folder);

// Makes `folder` the IPC folder of every thread from now on. Meant to be
// called once, at start-up: each call keeps its text for the process, so a
// voice thread that has just read the old folder never reads freed memory.
void UseIpcFolder(const std::string& folder);

}  // namespace platform
