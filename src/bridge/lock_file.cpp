/*
 * Holds an exclusive lock over the whole lock file without waiting. The file is opened on the
 * first TryLock and stays open until destruction; Unlock only releases the lock.
 */
#include "lock_file.h"

#include "wine_files.h"

namespace bridge {
namespace {

// The whole file, however long it grows.
constexpr DWORD kAllLow = MAXDWORD, kAllHigh = MAXDWORD;

}  // namespace

LockFile::~LockFile() {
    Unlock();
    if (file_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(file_);
}

bool LockFile::TryLock() {
    if (held_)
        return true;
    if (file_ == INVALID_HANDLE_VALUE)
        file_ = OpenOwnFile(path_);
    if (file_ == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED from = {};
    // With LOCKFILE_FAIL_IMMEDIATELY a lock held elsewhere returns false at once, and the zeroed
    // OVERLAPPED starts the range at offset 0.
    held_ = ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kAllLow, kAllHigh, &from);
    return held_;
}

void LockFile::Unlock() {
    if (!held_)
        return;
    OVERLAPPED from = {};
    ::UnlockFileEx(file_, 0, kAllLow, kAllHigh, &from);
    held_ = false;
}

}  // namespace bridge
