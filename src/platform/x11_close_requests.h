#pragma once
// The close requests the desktop sends to one window (WM_DELETE_WINDOW, as
// the toolkit hands them to the window), seen before the window's own
// handlers decide on them.

namespace platform {

// Called on the GUI thread for each request.
using CloseRequestHandler = void (*)(void* data);

// Watches the requests to `toplevel` (the window's GtkWidget) until
// StopWatchingCloseRequests for it. One window at a time: while one is
// watched, another is not.
void WatchCloseRequests(void* toplevel, CloseRequestHandler handler, void* data);
void StopWatchingCloseRequests(void* toplevel);

}  // namespace platform
