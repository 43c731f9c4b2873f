#include "platform/ipc_folder.h"

#include <cstdlib>

namespace platform {

std::string IpcFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    return "/dev/shm";
}

std::string IpcPath(const std::string& name) {
    return IpcFolder() + "/" + name;
}

}  // namespace platform
