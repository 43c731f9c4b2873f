#pragma once
// Catches the BadAccess error with which X refuses a grab that another client
// holds, where Xlib's default would end the program. Xlib's error handler is
// process-wide: trap only on the thread that makes the toolkit's X requests.

#include <X11/Xlib.h>

namespace platform {

class X11AccessTrap {
public:
    // Waits for the answers to earlier requests, then traps.
    explicit X11AccessTrap(Display* display);
    ~X11AccessTrap();
    X11AccessTrap(const X11AccessTrap&) = delete;
    X11AccessTrap& operator=(const X11AccessTrap&) = delete;

    // Waits for the answers: true when a request since the trap was refused.
    bool Refused();

private:
    Display* display_;
    XErrorHandler previous_;
};

}  // namespace platform
