/*
 * Opens a connection of its own and walks the window tree depth-first from the root, comparing
 * each window's WM_CLASS class and name. It sends _NET_ACTIVE_WINDOW for the first window matching
 * both, or failing that the first matching the name alone. The connection is closed before
 * returning.
 */
#include "platform/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace platform {
namespace {

std::string WindowName(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length argument counts 32-bit units, so at most 4096 bytes of the UTF-8 name are read
    // and a longer name is cut.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format,
                           &count, &after, &data) == Success && data) {
        std::string name(reinterpret_cast<char*>(data), count);
        XFree(data);
        return name;
    }
    char* legacy = nullptr;
    if (XFetchName(display, window, &legacy) && legacy) {
        std::string name(legacy);
        XFree(legacy);
        return name;
    }
    return {};
}

// The WM_CLASS class of `window`; false when it has none (a window
// manager's frame, say).
bool ClassOf(Display* display, Window window, std::string& windowClass) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    windowClass = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

struct Found {
    Window both = None;       // class and title match
    Window titleOnly = None;  // the first whose class is another (Wine's program file)
};

// Depth-first search below `parent`; top-level client windows may sit under
// a window manager's frame, so the whole tree is walked until a window
// matches both.
void Search(Display* display, Window parent, const char* windowClass, const char* title, Found& found) {
    std::string parentClass;
    // A window whose name matches but which has no WM_CLASS, such as a frame, is neither result,
    // though its children are still searched.
    if (ClassOf(display, parent, parentClass) && WindowName(display, parent) == title) {
        if (parentClass == windowClass) {
            found.both = parent;
            return;
        }
        // Only the first title-only match in depth-first order is kept; the search goes on in case
        // a window with both turns up later.
        if (found.titleOnly == None)
            found.titleOnly = parent;
    }
    Window root, parentOut, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return;
    // Once found.both is set, it stops the loop at every level and unwinds the whole search.
    for (unsigned int i = 0; i < count && found.both == None; ++i)
        Search(display, children[i], windowClass, title, found);
    if (children)
        XFree(children);
}

}  // namespace

bool ActivateWindowByClassAndTitle(const char* windowClass, const char* title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = DefaultRootWindow(display);
    Found found;
    Search(display, root, windowClass, title, found);
    const Window window = found.both != None ? found.both : found.titleOnly;
    if (window != None) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // source: an application
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, the route by which a window manager takes
        // activation requests; XMapRaised then also maps and raises the window directly.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XMapRaised(display, window);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != None;
}

}  // namespace platform
