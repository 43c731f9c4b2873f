#include "pipe_drain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The smallest pipe there is: the sink's own latency, not a long pipe's,
// stands between what it renders and what is read.
constexpr int kPipeBytes = 4096;

}  // namespace

PipeDrain::PipeDrain(const std::string& fifo, int bytesPerSecond)
    : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), bytesPerSecond_(bytesPerSecond) {
    if (fd_ < 0)
        return;
    // The sink has filled the pipe it made; a pipe shrinks only to hold
    // what it holds, and the sink writes up to 4096 bytes at a time.
    char buffer[kPipeBytes];
    for (int tries = 0; tries < 100; ++tries) {
        while (::read(fd_, buffer, sizeof buffer) > 0) {
        }
        if (::fcntl(fd_, F_SETPIPE_SZ, kPipeBytes) >= 0)
            break;
    }
    thread_ = std::thread([this] { Run(); });
}

PipeDrain::~PipeDrain() {
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void PipeDrain::Run() {
    const Clock::time_point start = Clock::now();
    long long taken = 0;
    char buffer[kPipeBytes];
    while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        long long due = elapsed * bytesPerSecond_ / 1000000 - taken;
        // A drain held up on a busy machine does not make up for it at once:
        // the card's clock would race.
        if (due > kPipeBytes) {
            taken += due - kPipeBytes;
            due = kPipeBytes;
        }
        due -= due % 4;  // whole frames of 16-bit stereo
        if (due <= 0)
            continue;
        const ssize_t read = ::read(fd_, buffer, static_cast<std::size_t>(std::min<long long>(due, sizeof buffer)));
        if (read > 0)
            taken += read;
    }
}
