#include "platform/named_mutex.h"

#include <windows.h>

namespace platform {

NamedMutex::NamedMutex(const std::string& name) {
    // Owned from the start, as a running program holds it.
    handle_ = ::CreateMutexA(nullptr, TRUE, name.c_str());
    if (!handle_)
        return;  // Failed
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(handle_);
        handle_ = nullptr;
        state_ = State::AlreadyExists;
        return;
    }
    state_ = State::Created;
}

NamedMutex::~NamedMutex() {
    if (handle_)
        ::CloseHandle(handle_);  // the last handle: the name goes away
}

bool NamedMutexExists(const char* name) {
    HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (!mutex)
        return false;
    ::CloseHandle(mutex);  // kept open, it would outlive its holder
    return true;
}

}  // namespace platform
