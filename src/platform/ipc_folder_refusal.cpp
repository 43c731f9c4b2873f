// Apart from the rest of the IPC folder: the Windows programs (win32/) use
// the folder, but never choose one.
#include "platform/ipc_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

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

}  // namespace platform
