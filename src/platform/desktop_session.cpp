/*
 * Steers the toolkit onto X11 and tells a Wayland session apart by its environment.
 */
#include "platform/desktop_session.h"

#include <cstdlib>
#include <cstring>
#include <gdk/gdk.h>

namespace platform {

void UseX11Display() {
    gdk_set_allowed_backends("x11");
}

bool WaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // A non-empty WAYLAND_DISPLAY alone is enough, as is a session type of exactly "wayland".
    return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

}  // namespace platform
