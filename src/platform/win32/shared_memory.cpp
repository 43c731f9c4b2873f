#include "platform/shared_memory.h"

#include <windows.h>

namespace platform {

SharedMemory::~SharedMemory() {
    Close();
}

SharedMemory::Result SharedMemory::Create(const std::string& name, size_t size) {
    if (data_)
        Close();
    // An existing mapping of that name comes back as it is, contents and all.
    HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size),
                                          name.c_str());
    if (!mapping)
        return Result::OpenFailed;
    return Map(mapping, size, FILE_MAP_ALL_ACCESS);
}

SharedMemory::Result SharedMemory::OpenExisting(const std::string& name, size_t size) {
    if (data_)
        Close();
    HANDLE mapping = ::OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (!mapping)
        return Result::OpenFailed;
    return Map(mapping, size, FILE_MAP_READ);
}

SharedMemory::Result SharedMemory::Map(void* mapping, size_t size, unsigned long access) {
    // A view longer than the mapping fails: a shorter area is refused.
    void* view = ::MapViewOfFile(mapping, access, 0, 0, size);
    if (!view) {
        ::CloseHandle(mapping);
        return Result::MapFailed;
    }
    mapping_ = mapping;
    data_ = view;
    size_ = size;
    return Result::Ok;
}

bool SharedMemory::Close() {
    if (!data_)
        return true;
    bool unmapped = ::UnmapViewOfFile(data_) != 0;
    ::CloseHandle(mapping_);
    mapping_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    return unmapped;
}

}  // namespace platform
