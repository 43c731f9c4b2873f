/*
 * Holds the folder for lock files and shared memory. A folder set by UseIpcFolder wins, else
 * XDG_RUNTIME_DIR, else /dev/shm. IpcFolder and IpcPath build their strings from IpcFolderName.
 */
#include "platform/ipc_folder.h"

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

// Null until UseIpcFolder; the text it points to is never freed.
std::atomic<const std::string*> chosenFolder{nullptr};

}  // namespace

const char* IpcFolderName() {
    if (const std::string* chosen = chosenFolder.load(std::memory_order_acquire))
        return chosen->c_str();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? runtime : "/dev/shm";
}

std::string IpcFolder() {
    return IpcFolderName();
}

std::string IpcPath(const std::string& name) {
    return IpcFolder() + "/" + name;
}

void UseIpcFolder(const std::string& folder) {
    // Earlier strings stay allocated, so a pointer loaded before this store remains valid.
    chosenFolder.store(new std::string(folder), std::memory_order_release);
}

}  // namespace platform
