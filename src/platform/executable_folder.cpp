#include "platform/executable_folder.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace platform {

std::string ExecutableFolder() {
    // The path may be longer than PATH_MAX on some file systems: grow until it fits.
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(length));
            size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
