#pragma once
#include <string>

namespace platform {

// A named mutex of the session: the lock file IPC/NAME.lock with a write
// record lock (an open-file-description lock) held for the life of the object.
// Like a named mutex, it marks a running holder: the lock goes away with the
// process, however it ends. Built for Windows (win32/), it is the session's
// named mutex itself.
class NamedMutex {
public:
    enum class State {
        Created,        // we hold it now
        AlreadyExists,  // another holder has it
        Failed          // the lock file could not be opened or locked
    };

    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    State state() const { return state_; }

private:
#ifdef _WIN32
    void* handle_ = nullptr;  // the mutex's HANDLE
#else
    int fd_ = -1;
#endif
    State state_ = State::Failed;
};

// True when some process holds the named mutex NAME. Probes afresh each time
// and never takes the lock, so a holder that starts later is not disturbed.
// Allocates nothing: voice threads probe for every received block.
bool NamedMutexExists(const char* name);

}  // namespace platform
