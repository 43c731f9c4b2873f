/*
 * Installs a process-wide Xlib error handler for the trap's lifetime that sets gRefused on
 * BadAccess, syncing before and after so that only requests made inside the trap are counted.
 */
#include "platform/x11_access_trap.h"

namespace platform {
namespace {

bool gRefused = false;

int NoteRefusal(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess)
        gRefused = true;
    return 0;
}

}  // namespace

X11AccessTrap::X11AccessTrap(Display* display) : display_(display) {
    XSync(display_, False);
    gRefused = false;
    previous_ = XSetErrorHandler(NoteRefusal);
}

X11AccessTrap::~X11AccessTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
}

bool X11AccessTrap::Refused() {
    XSync(display_, False);
    return gRefused;
}

}  // namespace platform
