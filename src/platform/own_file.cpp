/*
 * Opens, reads and rewrites files that must belong to the effective user. OpenOwnFile is the base:
 * it opens first and then checks ownership on the descriptor. ReadOwnFile adds type and size
 * limits on top, and OwnFileError puts its errno into words. ReplaceFile writes a temporary file
 * and renames it over the target.
 */
#include "platform/own_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform {

int OpenOwnFile(const char* path, int flags, mode_t mode, struct stat* info) {
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat own {};
    // The owner is checked with fstat on the open descriptor rather than by path, so the file
    // checked is the file read. The error is saved because close may change errno.
    const int error = ::fstat(fd, &own) != 0 ? errno : own.st_uid != ::geteuid() ? EPERM : 0;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    if (info)
        *info = own;
    return fd;
}

std::string OwnFileError(int error) {
    // O_NOFOLLOW meeting a link says ELOOP.
    if (error == ELOOP)
        return "a link, not followed";
    if (error == EPERM)
        return "belongs to another user";
    return std::strerror(error);
}

OwnFileRead ReadOwnFile(const std::string& path, long limit, bool followLink, std::string& text,
                        std::string& problem) {
    // Built once, so both size checks share the same text. limit/1024 rounds down: a 1500-byte
    // limit reads as "1 KiB".
    const std::string tooLarge = path + ": larger than " + std::to_string(limit / 1024) + " KiB";
    // O_NONBLOCK: a FIFO in the file's place must not stop the caller.
    struct stat info {};
    const int fd =
        OpenOwnFile(path.c_str(), O_RDONLY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW), 0, &info);
    if (fd < 0) {
        if (errno == ENOENT)
            return OwnFileRead::Absent;
        problem = path + ": " + OwnFileError(errno);
        return OwnFileRead::Unusable;
    }
    // Setting problem here skips the read loop, but the descriptor is still closed below.
    if (!S_ISREG(info.st_mode))
        problem = path + ": not a regular file";
    else if (info.st_size > limit)
        problem = tooLarge;
    char block[4096];
    ssize_t got = 0;
    // The loop ends when read returns 0 at end of file or once problem is set. An EINTR simply
    // retries.
    while (problem.empty() && (got = ::read(fd, block, sizeof block)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            problem = path + ": " + std::strerror(errno);
        else if (text.size() + static_cast<size_t>(got) > static_cast<size_t>(limit))
            problem = tooLarge;  // it grew while being read
        else
            text.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return problem.empty() ? OwnFileRead::Read : OwnFileRead::Unusable;
}

bool ReplaceFile(const std::string& target, const std::string& text) {
    std::string temporary = target + ".XXXXXX";
    // mkostemp replaces XXXXXX with a unique name in the target's own folder, so the rename stays
    // on one file system.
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
    // fsync and close run even after a failed write, so the descriptor is always closed. Every
    // failure folds into ok.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    // Any failure removes the temporary file, and target keeps its old content.
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must survive a crash too.
    const size_t slash = target.rfind('/');
    // The folder of the target: "x.ini" gives ".", "/x.ini" gives "/", "/a/x.ini" gives "/a".
    // Failing to sync it still returns true.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

}  // namespace platform
