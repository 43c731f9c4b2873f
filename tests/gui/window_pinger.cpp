/*
 * Pings a window as a window manager would, from a thread with its own X connection, counting
 * answered pings and keeping the longest wait. The constructor starts the thread and blocks until
 * it is about to ping, or has failed to open a display. The destructor sets the stop flag and
 * joins. Each round sends a WM_PROTOCOLS message carrying _NET_WM_PING and a serial, polls for the
 * reply with that serial, then waits out the rest of 100 ms.
 */
#include "window_pinger.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

unsigned long XWindowOf(wxWindow* window) {
    return GDK_WINDOW_XID(gtk_widget_get_window(window->GetHandle()));
}

WindowPinger::WindowPinger(unsigned long window) : thread_([this, window] { Run(window); }) {
    // Also waits on stop_, so a failed XOpenDisplay in Run cannot leave the constructor waiting
    // forever.
    while (!started_ && !stop_)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

WindowPinger::~WindowPinger() {
    stop_ = true;
    thread_.join();
}

void WindowPinger::Run(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        stop_ = true;
        return;
    }
    const Window root = DefaultRootWindow(display);
    // The toolkit answers to the root window, for the window manager.
    XSelectInput(display, root, SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    started_ = true;
    // The serial rises each round, so a late reply to an earlier ping is never counted as the
    // answer to this one.
    for (long serial = 1; !stop_; ++serial) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = serial;
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        const auto sent = Clock::now();
        bool answered = false;
        while (!answered && !stop_) {
            while (XPending(display)) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = answered || (reply.type == ClientMessage && reply.xclient.data.l[0] == static_cast<long>(ping) &&
                                        reply.xclient.data.l[1] == serial);
            }
            // Checked on every poll, so a ping still waiting after 300 ms shows 300 before any
            // reply comes.
            if (MsSince(sent) > longestMs_)
                longestMs_ = MsSince(sent);
            if (!answered)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (answered)
            ++answered_;
        // Pads each round to 100 ms after the send: an answer in 3 ms waits about 97 more.
        while (!stop_ && MsSince(sent) < 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(display);
}
