#include "platform/named_mutex.h"

#include "platform/ipc_file.h"
#include "platform/ipc_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::string LockPath(const std::string& name) {
    return IpcPath(name + ".lock");
}

struct flock WholeFileWriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end of the file, however long
    lock.l_pid = 0;  // required by open-file-description locks
    return lock;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) {
    fd_ = OpenIpcFile(LockPath(name).c_str(), O_RDWR | O_CREAT);
    if (fd_ < 0)
        return;  // Failed: not even something planted there can be taken for ours
    struct flock lock = WholeFileWriteLock();
    if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
        state_ = State::Created;
        return;
    }
    state_ = (errno == EAGAIN || errno == EACCES) ? State::AlreadyExists : State::Failed;
    ::close(fd_);
    fd_ = -1;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the last descriptor releases the lock
}

bool NamedMutexExists(const char* name) {
    char path[PATH_MAX];
    const int length = std::snprintf(path, sizeof path, "%s/%s.lock", IpcFolderName(), name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        return false;  // no such file can exist
    int fd = OpenIpcFile(path, O_RDONLY);
    if (fd < 0)
        return false;  // never created in this session, or not a lock file
    struct flock lock = WholeFileWriteLock();
    bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace platform
