#include "platform/ipc_file.h"

#include "platform/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenIpcFile(const char* path, int flags, off_t* length) {
    // O_NONBLOCK: opening a FIFO or a device must never wait.
    struct stat info {};
    const int fd = OpenOwnFile(path, flags | O_NONBLOCK | O_NOFOLLOW, 0600, &info);
    if (fd < 0)
        return -1;
    if (!S_ISREG(info.st_mode) || info.st_size > IPC_FILE_SIZE_LIMIT) {
        ::close(fd);
        return -1;
    }
    if (length)
        *length = info.st_size;
    return fd;
}

}  // namespace platform
