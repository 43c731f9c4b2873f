#pragma once
// The kind of desktop session the client runs in.

namespace platform {

// Makes the toolkit draw through X11 even in a Wayland session (through
// XWayland there): desktop-wide keys exist only on X11. Call before the
// toolkit starts.
void UseX11Display();

// True in a Wayland session, where the desktop-wide keys reach us only while
// an X11 program has the focus.
bool WaylandSession();

}  // namespace platform
