#include "platform/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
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

bool HasClass(Display* display, Window window, const char* windowClass) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    bool same = hint.res_class && std::strcmp(hint.res_class, windowClass) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return same;
}

// Depth-first search below `parent`; top-level client windows may sit under
// a window manager's frame, so the whole tree is walked.
Window FindWindow(Display* display, Window parent, const char* windowClass, const char* title) {
    if (HasClass(display, parent, windowClass) && WindowName(display, parent) == title)
        return parent;
    Window root, parentOut, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i)
        found = FindWindow(display, children[i], windowClass, title);
    if (children)
        XFree(children);
    return found;
}

}  // namespace

bool ActivateWindowByClassAndTitle(const char* windowClass, const char* title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = DefaultRootWindow(display);
    Window window = FindWindow(display, root, windowClass, title);
    if (window != None) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // source: an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XMapRaised(display, window);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != None;
}

}  // namespace platform
