#include "platform/ipc_folder.h"

#include <cstdlib>

namespace platform {

const char* IpcFolderName() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? runtime : "/dev/shm";
}

std::string IpcFolder() {
    return IpcFolderName();
}

std::string IpcPath(const std::string& name) {
    return IpcFolder() + "/" + name;
}

}  // namespace platform
