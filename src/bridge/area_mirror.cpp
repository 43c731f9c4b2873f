/*
 * Lets one shared area reach its file in the IPC folder in either of two ways. Plant names a
 * mapping over the file itself, so the simulator's later CreateFileMappingA of that name gets the
 * same pages. StartCopying, Copy and StopCopying instead map both the session's mapping and the
 * file, and copy between them in the area's flow direction. mode() reports which way is in use,
 * and planting takes precedence.
 */
#include "area_mirror.h"

#include "wine_files.h"

#include <algorithm>
#include <cstring>

namespace bridge {
namespace {

// A mapping of the Linux file, `size` bytes (the file grows to that), or null.
HANDLE MapFile(const std::wstring& path, size_t size, const char* name) {
    HANDLE file = OpenOwnFile(path);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE mapping = ::CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, DWORD(size), name);
    ::CloseHandle(file);  // the mapping keeps what it needs
    return mapping;
}

// The length of the view that starts at `view`.
size_t ViewSize(const void* view) {
    MEMORY_BASIC_INFORMATION region = {};
    // When VirtualQuery fails this gives 0, which makes copySize_ 0, so Copy then compares and
    // copies nothing.
    return ::VirtualQuery(view, &region, sizeof region) ? region.RegionSize : 0;
}

}  // namespace

AreaMirror::AreaMirror(const char* name, std::wstring file, size_t size, Flow flow)
    : name_(name), file_(std::move(file)), size_(size), flow_(flow) {}

AreaMirror::~AreaMirror() {
    StopCopying();
    if (planted_)
        ::CloseHandle(planted_);
}

bool AreaMirror::Plant() {
    if (planted_)
        return true;
    HANDLE mapping = MapFile(file_, size_, name_);
    // A name that is already taken returns the existing object with ERROR_ALREADY_EXISTS. That
    // object is not backed by the file, so keeping it would give no shared pages.
    if (mapping && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mapping);  // the simulator's own, not backed by our file
        return false;
    }
    // The handle stays open until destruction so the name stays bound to the file for the
    // simulator's next start.
    planted_ = mapping;
    return planted_ != nullptr;
}

bool AreaMirror::StartCopying() {
    if (wineView_)
        return true;
    if (flow_ == Flow::ToLinux) {
        // The control area is only read. Until the simulator has made it, this fails and the
        // caller retries on a later period.
        wineMapping_ = ::OpenFileMappingA(FILE_MAP_READ, FALSE, name_);
    } else {
        // The simulator only opens the status area; without a client on
        // Windows nobody else makes it.
        wineMapping_ = ::OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name_);
        if (!wineMapping_)
            wineMapping_ = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size_), name_);
    }
    if (!wineMapping_)
        return false;
    const DWORD access = flow_ == Flow::ToLinux ? FILE_MAP_READ : FILE_MAP_READ | FILE_MAP_WRITE;
    // A length of 0 maps the whole session mapping, whose size the simulator may have chosen;
    // ViewSize below measures it.
    wineView_ = ::MapViewOfFile(wineMapping_, access, 0, 0, 0);
    // The file mapping is unnamed so it cannot collide with name_, and it is made only once the
    // session view exists.
    fileMapping_ = wineView_ ? MapFile(file_, size_, nullptr) : nullptr;
    fileView_ = fileMapping_ ? ::MapViewOfFile(fileMapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size_) : nullptr;
    // Any failed step is undone here, so wineView_ is null again and mode() reads Idle.
    if (!fileView_) {
        StopCopying();
        return false;
    }
    // A copy never runs past either view. For example, size_ 65536 with a simulator view of 4096
    // bytes copies 4096.
    copySize_ = std::min(size_, ViewSize(wineView_));
    return true;
}

void AreaMirror::Copy() {
    if (!wineView_)
        return;
    void* to = flow_ == Flow::ToLinux ? fileView_ : wineView_;
    const void* from = flow_ == Flow::ToLinux ? wineView_ : fileView_;
    if (std::memcmp(to, from, copySize_) != 0)
        std::memcpy(to, from, copySize_);
}

void AreaMirror::StopCopying() {
    // Views are unmapped before their mappings are closed. Each pointer is nulled after release,
    // so the destructor's second call releases nothing twice.
    for (void** view : {&wineView_, &fileView_}) {
        if (*view)
            ::UnmapViewOfFile(*view);
        *view = nullptr;
    }
    for (HANDLE* mapping : {&wineMapping_, &fileMapping_}) {
        if (*mapping)
            ::CloseHandle(*mapping);
        *mapping = nullptr;
    }
    copySize_ = 0;
}

AreaMirror::Mode AreaMirror::mode() const {
    // A planted area reads ZeroCopy even if copying handles were opened for it.
    return planted_ ? Mode::ZeroCopy : wineView_ ? Mode::Copying : Mode::Idle;
}

}  // namespace bridge
