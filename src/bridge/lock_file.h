#pragma once
// The simulator's lock file in the IPC folder, held from inside Wine: the
// wineserver turns LockFileEx into a write record lock over the whole file,
// which the client's probe sees as the simulator's named mutex.

#include <string>
#include <windows.h>

namespace bridge {

class LockFile {
public:
    explicit LockFile(std::wstring path) : path_(std::move(path)) {}
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes the lock unless another program holds it; never waits. Creates
    // the file (0600) the first time.
    bool TryLock();
    void Unlock();
    bool held() const { return held_; }

private:
    std::wstring path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool held_ = false;
};

}  // namespace bridge
