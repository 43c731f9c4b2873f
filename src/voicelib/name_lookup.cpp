/*
 * Resolves a host name to stream addresses within a deadline. getaddrinfo runs on a detached
 * thread that signals an eventfd, and the caller polls that eventfd together with wakeFd until the
 * result, a wake or the deadline. Both sides share a Lookup through shared_ptr. Under its mutex
 * the caller marks the Lookup abandoned and takes whatever was found, so a thread that finishes
 * later frees its own result. A timeout, a wake or any failure returns a null list.
 */
#include "name_lookup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace voicelib {

namespace {

// Shared by the caller and the look-up thread; the last one out frees it.
struct Lookup {
    ~Lookup() {
        if (found) freeaddrinfo(found);
        if (doneFd >= 0) close(doneFd);
    }
    std::mutex mutex;
    addrinfo* found = nullptr;
    bool abandoned = false;
    int doneFd = -1;
};

}  // namespace

AddressList lookUpStreamAddresses(const std::string& host, unsigned port,
                                  std::chrono::steady_clock::time_point deadline, int wakeFd) {
    auto lookup = std::make_shared<Lookup>();
    lookup->doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (lookup->doneFd < 0) return nullptr;
    try {
        // The lambda holds copies of the shared_ptr and host, so the thread keeps them alive after
        // the caller returns.
        std::thread([lookup, host, port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICSERV;
            char service[8];
            std::snprintf(service, sizeof service, "%u", port);
            addrinfo* found = nullptr;
            if (getaddrinfo(host.c_str(), service, &hints, &found) != 0) found = nullptr;
            std::lock_guard<std::mutex> lock(lookup->mutex);
            // The caller has stopped waiting and will never take this result.
            if (lookup->abandoned) {
                if (found) freeaddrinfo(found);
                return;
            }
            lookup->found = found;
            const uint64_t one = 1;
            (void)!write(lookup->doneFd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;  // no thread to be had: the connect fails like a lost name
    }
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // A deadline already past returns without polling.
        if (left <= 0) break;
        pollfd fds[2] = {{lookup->doneFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno != EINTR) break;
        // Readiness on wakeFd ends the wait without a result.
        if (fds[1].revents) break;
        if (n > 0 && fds[0].revents) break;
    }
    std::lock_guard<std::mutex> lock(lookup->mutex);
    // From here on a late thread sees the flag and keeps its result to itself.
    lookup->abandoned = true;
    AddressList found(lookup->found);
    lookup->found = nullptr;
    return found;
}

}  // namespace voicelib
