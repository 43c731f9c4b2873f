// Name look-up against a resolver that never answers: the caller is let go
// at its deadline, or at once when a stop is asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "name_lookup.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// In a network and mount namespace of its own: loopback up, a resolver on
// 127.0.0.1:53 that takes every question and answers none.
bool MakeSilentResolver(const std::string& folder) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const int control = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    loopback.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    if (control < 0 || ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        return false;
    const std::string conf = folder + "/resolv.conf";
    FILE* file = std::fopen(conf.c_str(), "w");
    if (!file)
        return false;
    std::fputs("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n", file);
    std::fclose(file);
    if (mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return false;
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return silent >= 0 && bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

TEST(NameLookup, AResolverThatNeverAnswersHoldsNobodyPastTheDeadlineOrAStop) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace of its own";
    char folder[] = "/tmp/zelm-lookup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The namespaces are the child's alone; it reports through its exit status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!MakeSilentResolver(folder))
            _exit(2);
        const int wake = eventfd(0, EFD_CLOEXEC);
        auto start = Clock::now();
        const bool found = voicelib::lookUpStreamAddresses("radio.zelm-test", 9987, start + std::chrono::milliseconds(800),
                                                           wake) != nullptr;
        const long long waited = MsSince(start);
        if (found || waited < 700 || waited > 3000)
            _exit(3);
        // A stop asked for ends the wait at once, long before the deadline.
        const uint64_t one = 1;
        if (write(wake, &one, sizeof one) != sizeof one)
            _exit(4);
        start = Clock::now();
        if (voicelib::lookUpStreamAddresses("radio.zelm-test", 9987, start + std::chrono::seconds(20), wake) ||
            MsSince(start) > 1000)
            _exit(5);
        // A name that resolves still does, numbers included.
        if (!voicelib::lookUpStreamAddresses("127.0.0.1", 9987, Clock::now() + std::chrono::seconds(5), eventfd(0, 0)))
            _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::remove((std::string(folder) + "/resolv.conf").c_str());
    rmdir(folder);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no namespace, 3: the deadline did not hold, 5: the stop did not, "
                                         "6: a plain address failed";
}
