#include "platform/asset_path.h"

#include "platform/executable_folder.h"

#include <unistd.h>

namespace platform {

std::string FindAsset(const std::string& name) {
    if (::access(name.c_str(), R_OK) == 0)
        return name;
    const std::string exeFolder = ExecutableFolder();
    const std::string candidates[] = {
        exeFolder + "/" + name,
        std::string(ZELM_DATA_DIR) + "/" + name,
    };
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), R_OK) == 0)
            return path;
    }
    return name;
}

}  // namespace platform
