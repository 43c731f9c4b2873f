/*
 * Swaps the process's stderr for an anonymous memory file while a QuietProbe lives. finish puts
 * stderr back and returns the distinct lines caught. The object must be built before the noisy
 * call, and finish or the destructor must run after it.
 */
#include "platform/quiet_probe.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

QuietProbe::QuietProbe() {
    // Flushing first sends text already buffered to the real stderr, not into the memory file.
    std::fflush(stderr);
    caught_ = ::memfd_create("zelm-quiet-probe", MFD_CLOEXEC);
    if (caught_ < 0) return;  // the noise then reaches the terminal: better than losing stderr
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // On failure both descriptors are closed and reset, so finish finds saved_ below zero and
    // returns nothing.
    if (saved_ < 0 || ::dup2(caught_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) ::close(saved_);
        ::close(caught_);
        saved_ = caught_ = -1;
    }
}

QuietProbe::~QuietProbe() {
    finish();
}

std::vector<std::string> QuietProbe::finish() {
    std::vector<std::string> lines;
    if (saved_ < 0) return lines;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;

    std::string text(kMaxBytes, '\0');
    // pread reads from offset 0 whatever the file offset the writes left, taking at most
    // kMaxBytes.
    const ssize_t got = ::pread(caught_, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    ::close(caught_);
    caught_ = -1;

    // The same complaint comes once per probed device: each is kept once.
    size_t start = 0;
    // A last line without a newline is kept too, and empty lines are skipped.
    while (start < text.size() && lines.size() < kMaxLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace platform
