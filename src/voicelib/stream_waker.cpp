/*
 * Wraps a non-blocking eventfd: wake adds one to its counter and clear reads it back to zero, so
 * several wakes before a clear merge into one.
 */
#include "stream_waker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace voicelib {

StreamWaker::StreamWaker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StreamWaker::~StreamWaker() {
    if (fd_ >= 0) close(fd_);
}

void StreamWaker::wake() const {
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
}

void StreamWaker::clear() const {
    uint64_t count = 0;
    (void)!read(fd_, &count, sizeof count);
}

}  // namespace voicelib
