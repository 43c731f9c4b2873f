#include "platform/ending_signals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <glib-unix.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

EndingSignalAction gAction = nullptr;
int gPipe[2] = {-1, -1};  // the handler writes, the GUI thread reads

void OnSignal(int signal) {
    // Only async-signal-safe calls here; a full pipe drops the byte, and the
    // ones already in it end the client all the same.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    ssize_t ignored = write(gPipe[1], &number, 1);
    (void)ignored;
    errno = saved;
}

gboolean OnSignalsCaught(gint, GIOCondition, gpointer) {
    unsigned char numbers[16];
    ssize_t count;
    while ((count = read(gPipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            gAction(numbers[i]);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool EndOnSignals(EndingSignalAction action) {
    if (gAction || pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    gAction = action;
    g_unix_fd_add(gPipe[0], G_IO_IN, OnSignalsCaught, nullptr);
    struct sigaction caught {};
    caught.sa_handler = OnSignal;
    caught.sa_flags = SA_RESTART;  // the library's and the toolkit's calls go on where they were
    sigemptyset(&caught.sa_mask);
    bool all = true;
    for (int signal : kEndingSignals)
        all = sigaction(signal, &caught, nullptr) == 0 && all;
    return all;
}

void ExitWithin(int ms, int code) {
    std::thread([ms, code] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        _exit(code);
    }).detach();
}

}  // namespace platform
