#pragma once
#include <cstddef>
#include <string>

namespace platform {

// A named shared memory area of the session: the file
// IPC/NAME, memory-mapped with MAP_SHARED, so every process that maps it sees
// the same bytes. Only a regular file owned by this user is used (see
// OpenIpcFile), so nobody else can plant an area in a shared IPC folder such
// as /dev/shm. Built for Windows (win32/), it is the session's named file
// mapping NAME, backed by the paging file.
// Not thread-safe: open and close from one thread; readers of data() on other
// threads need their owner's protection.
class SharedMemory {
public:
    enum class Result {
        Ok,
        OpenFailed,  // absent, not ours, not a plain file, too small, or not creatable
        MapFailed    // opened, but mmap failed
    };

    SharedMemory() = default;
    ~SharedMemory();  // unmaps
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates IPC/NAME with mode 0600, or opens the one that exists, grows it
    // to at least `size` bytes and maps its first `size` bytes read-write.
    // Existing contents are kept.
    Result Create(const std::string& name, size_t size);

    // Opens the existing IPC/NAME read-only and maps its first `size` bytes
    // (the simulator's side of an area). A file shorter than `size` is
    // refused.
    Result OpenExisting(const std::string& name, size_t size);

    // Unmaps. False when munmap failed; the area counts as closed either way.
    bool Close();

    // The mapped bytes, or null when not open. Valid until Close.
    void* data() const { return data_; }

private:
#ifdef _WIN32
    Result Map(void* mapping, size_t size, unsigned long access);
    void* mapping_ = nullptr;  // the mapping's HANDLE
#else
    Result Map(int fd, size_t size, int protection);
#endif

    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace platform
