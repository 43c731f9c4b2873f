/*
 * Backs SharedMemory on POSIX. Create and OpenExisting each open the session's IPC file through
 * OpenIpcFile, check or grow its length, and hand the descriptor to Map. Map maps it MAP_SHARED
 * and closes the descriptor. data_ and size_ hold the mapping until Close unmaps it, and either
 * opener first closes a mapping already held.
 */
#include "platform/shared_memory.h"

#include "platform/ipc_file.h"
#include "platform/ipc_folder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

SharedMemory::~SharedMemory() {
    Close();
}

SharedMemory::Result SharedMemory::Create(const std::string& name, size_t size) {
    if (data_)
        Close();
    off_t length = 0;
    int fd = OpenIpcFile(IpcPath(name).c_str(), O_RDWR | O_CREAT, &length);
    if (fd < 0)
        return Result::OpenFailed;
    // Only grows: a file that is already longer keeps its length and its bytes past `size`.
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
    int fd = OpenIpcFile(IpcPath(name).c_str(), O_RDONLY, &length);
    if (fd < 0)
        return Result::OpenFailed;
    // The reader never grows the file, since touching a mapped page past the file's end faults.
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
