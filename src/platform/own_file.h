#pragma once
// The user's own files (settings, the servers met, the log). Where another
// user may write the folder, a link or a file of theirs may lie in the
// file's place: such a file is never opened through the link, nor written
// when it is not this user's. Rewriting one goes through a new file renamed
// over the old, so a crash or a full disk never leaves half of it.

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Opens `path` with `flags` (as for open(2); O_NOFOLLOW refuses a link at the
// end of the path; O_CREAT makes a new file with `mode`, less the umask) and
// keeps it only when it belongs to this user. The descriptor, or -1 with
// errno set, EPERM for another user's file. `info` receives its status.
int OpenOwnFile(const char* path, int flags, mode_t mode, struct stat* info = nullptr);

// Why OpenOwnFile failed with `error`, in words: "a link, not followed",
// "belongs to another user", or the system's text.
std::string OwnFileError(int error);

enum class OwnFileRead { Absent, Read, Unusable };

// Reads the whole of `path` when it is a regular file of this user of at
// most `limit` bytes; a link to one only with `followLink`. `problem` says
// what is wrong otherwise ("/home/p/x.ini: not a regular file").
OwnFileRead ReadOwnFile(const std::string& path, long limit, bool followLink, std::string& text,
                        std::string& problem);

// Writes `text` to a new file (mode 0600) beside `target`, forces it to the
// disk and renames it over `target`, which is replaced even when it is a
// link; then forces the folder too, so the rename survives a crash. False
// when the file could not be written: `target` is then as it was.
bool ReplaceFile(const std::string& target, const std::string& text);

}  // namespace platform
