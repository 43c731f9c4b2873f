#include "platform/ipc_folder.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

std::string IpcFolderRefusal(const std::string& folder) {
    // A relative folder would depend on where the client was started from.
    if (folder.empty() || folder[0] != '/')
        return "not an absolute path";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string("cannot be made (") + std::strerror(errno) + ")";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "not a folder";
    // Anyone who owns it could swap the simulator's areas under the client.
    if (info.st_uid != ::geteuid())
        return "belongs to another user";
    return "";
}

void UseIpcFolder(const std::string& folder) {
    chosenFolder.store(new std::string(folder), std::memory_order_release);
}

}  // namespace platform
