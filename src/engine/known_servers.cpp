#include "engine/known_servers.h"

#include "platform/file_layout.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A line longer than this is nobody's "host:port fingerprint".
const size_t kLongestLine = 1024;

}  // namespace

std::string KnownServers::DefaultPath() {
    return platform::PathIn(platform::UserConfigFolder(platform::CurrentLayoutFacts()), "known-servers");
}

std::string KnownServers::Find(const std::string& host, int port) const {
    std::ifstream file(path_);
    const std::string key = Key(host, port);
    for (std::string line; std::getline(file, line);) {
        if (line.size() > kLongestLine)
            continue;
        std::istringstream fields(line);
        std::string name, fingerprint;
        if (fields >> name >> fingerprint && name == key)
            return fingerprint;
    }
    return "";
}

bool KnownServers::Remember(const std::string& host, int port, const std::string& fingerprint) const {
    // The folder is private like the file.
    const size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0)
        platform::MakePrivateFolder(path_.substr(0, slash));
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string line = Key(host, port) + " " + fingerprint + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return ::close(fd) == 0 && written;
}
