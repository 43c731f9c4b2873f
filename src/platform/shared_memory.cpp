#include "platform/shared_memory.h"

#include "platform/ipc_folder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Opens IPC/NAME without following a link; -1 unless it is a regular file of
// this user. `length` receives its size.
int OpenOwnFile(const std::string& name, int flags, off_t& length) {
    int fd = ::open(IpcPath(name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    length = info.st_size;
    return fd;
}

}  // namespace

SharedMemory::~SharedMemory() {
    Close();
}

SharedMemory::Result SharedMemory::Create(const std::string& name, size_t size) {
    if (data_)
        Close();
    off_t length = 0;
    int fd = OpenOwnFile(name, O_RDWR | O_CREAT, length);
    if (fd < 0)
        return Result::OpenFailed;
    if (length < off_t(size) && ::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return Result::OpenFailed;
    }
    return Map(fd, size, PROT_READ | PROT_WRITE);
}

SharedMemory::Result SharedMemory::OpenExisting(const std::string& name, size_t size) {
    if (data_)
        Close();
    off_t length = 0;
    int fd = OpenOwnFile(name, O_RDONLY, length);
    if (fd < 0)
        return Result::OpenFailed;
    if (length < off_t(size)) {
        ::close(fd);
        return Result::OpenFailed;
    }
    return Map(fd, size, PROT_READ);
}

SharedMemory::Result SharedMemory::Map(int fd, size_t size, int protection) {
    void* view = ::mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    ::close(fd);  // the mapping keeps the file alive
    if (view == MAP_FAILED)
        return Result::MapFailed;
    data_ = view;
    size_ = size;
    return Result::Ok;
}

bool SharedMemory::Close() {
    if (!data_)
        return true;
    bool unmapped = ::munmap(data_, size_) == 0;
    data_ = nullptr;
    size_ = 0;
    return unmapped;
}

}  // namespace platform
