#pragma once
// Opening a file of the IPC folder, where another local user (in /dev/shm)
// or a hostile simulator may have put anything: a FIFO, a link, a device,
// another user's file, a huge file.

#include <sys/types.h>

namespace platform {

// Files of the IPC folder are small: lock files are empty, the areas a few
// kilobytes.
constexpr off_t IPC_FILE_SIZE_LIMIT = 1 << 20;

// Opens `path` with `flags` (O_RDONLY or O_RDWR, with O_CREAT a new file gets
// mode 0600) without blocking or following a link, and keeps it only when
// it is a regular file of this user of at most IPC_FILE_SIZE_LIMIT bytes.
// The descriptor, or -1 (anything else counts as absent). `length` receives
// the file's size. Allocates nothing: fit for audio threads.
int OpenIpcFile(const char* path, int flags, off_t* length = nullptr);

}  // namespace platform
