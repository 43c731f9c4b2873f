#include "engine/known_servers.h"

#include "platform/file_layout.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class FileRead { Absent, Read, Unusable };

// Reads the whole file when it is a regular file of this user within the
// size limit; a link to one is fine. `problem` says what is wrong otherwise.
FileRead ReadKnownFile(const std::string& path, std::string& text, std::string& problem) {
    // O_NONBLOCK: a FIFO in the file's place must not stop the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return FileRead::Absent;
        problem = path + ": " + std::strerror(errno);
        return FileRead::Unusable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        problem = path + ": " + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = path + ": not a regular file";
    else if (info.st_uid != ::geteuid())
        problem = path + ": belongs to another user";
    else if (info.st_size > KnownServers::kSizeLimit)
        problem = path + ": larger than " + std::to_string(KnownServers::kSizeLimit / 1024) + " KiB";
    char block[4096];
    ssize_t got = 0;
    while (problem.empty() && (got = ::read(fd, block, sizeof block)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            problem = path + ": " + std::strerror(errno);
        else if (text.size() + static_cast<size_t>(got) > static_cast<size_t>(KnownServers::kSizeLimit))
            problem = path + ": larger than " + std::to_string(KnownServers::kSizeLimit / 1024) + " KiB";
        else
            text.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return problem.empty() ? FileRead::Read : FileRead::Unusable;
}

// "AB:CD:…": pairs of hex digits joined by colons.
bool IsFingerprint(const std::string& text) {
    if (text.size() % 3 != 2)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool colon = i % 3 == 2;
        if (colon ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file's lines as pins. Blank lines and lines starting with '#' are
// skipped; any other line must be "host:port fingerprint" and end with a
// line break, so a line cut short is never taken for a server's.
ServerPin FindIn(const std::string& path, const std::string& text, const std::string& key) {
    ServerPin pin;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, fingerprint, extra;
        fields >> name >> fingerprint >> extra;
        if (end == std::string::npos || name.find(':') == std::string::npos || !IsFingerprint(fingerprint) ||
            !extra.empty()) {
            return {ServerPin::Kind::Unusable, "",
                    path + " line " + std::to_string(number) + ": not a \"host:port fingerprint\" line"};
        }
        if (Lowered(name) == key && pin.kind == ServerPin::Kind::New)
            pin = {ServerPin::Kind::Known, fingerprint, ""};
    }
    return pin;
}

// Writes `text` to a new file beside `target` and renames it over `target`.
bool ReplaceFile(const std::string& target, const std::string& text) {
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        done += ok ? static_cast<size_t>(put) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must survive a crash too.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

}  // namespace

std::string KnownServers::Key(const std::string& host, int port) {
    return Lowered(host) + ":" + std::to_string(port);
}

std::string KnownServers::DefaultPath() {
    return platform::PathIn(platform::UserConfigFolder(platform::CurrentLayoutFacts()), "known-servers");
}

ServerPin KnownServers::Look(const std::string& host, int port) const {
    std::string text, problem;
    switch (ReadKnownFile(path_, text, problem)) {
    case FileRead::Absent: return {};
    case FileRead::Unusable: return {ServerPin::Kind::Unusable, "", problem};
    case FileRead::Read: break;
    }
    return FindIn(path_, text, Key(host, port));
}

bool KnownServers::Remember(const std::string& host, int port, const std::string& fingerprint) const {
    // The folder is private like the file.
    const size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0)
        platform::MakePrivateFolder(path_.substr(0, slash));
    // A link is replaced at its target, so it stays a link.
    std::string target = path_;
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path_.c_str(), resolved))
            return false;
        target = resolved;
    }
    std::string text, problem;
    if (ReadKnownFile(target, text, problem) == FileRead::Unusable ||
        FindIn(target, text, "").kind == ServerPin::Kind::Unusable)
        return false;
    return ReplaceFile(target, text + Key(host, port) + " " + fingerprint + "\n");
}
