/*
 * Finds another process's windows by walking the X window tree from the root and drives them with
 * synthetic input, through one display connection per object. A window belongs to the process when
 * its `_NET_WM_PID` property equals the pid and it is viewable. `Find` and `Collect` recurse depth
 * first: a matching window is taken and its children are not searched, and any other window is
 * descended into. `WaitForWindow` polls `Find`, and the input methods use XTest events or client
 * messages. Each input step is followed by `XSync` and a short sleep, so the client has handled
 * one event before the next arrives.
 */
#include "x11_client_windows.h"

#include <algorithm>

#include "platform/x11_access_trap.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

namespace {

// Reads a single CARDINAL item. The result is -1 when the property is missing, of another type or
// not exactly one item, and -1 never equals a real pid. Xlib hands format-32 items back as C
// longs, hence the long read.
long CardinalProperty(Display* display, Window window, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long value = -1;
    // Offset 0 and length 1 are in 32-bit units, so at most one item is fetched.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
        value = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return value;
}

std::string Name(Display* display, Window window) {
    char* name = nullptr;
    std::string text;
    // A window with no WM_NAME yields an empty string.
    if (XFetchName(display, window, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

// Saved the first time an object is built and never replaced, so the handler is installed once per
// process and never chains to itself.
XErrorHandler gPreviousHandler = nullptr;

// Another process's window may go between listing it and asking about it:
// that BadWindow is no fault of the test. Anything else is, as before.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
    // Returning here instead of forwarding keeps the previous handler (by default Xlib's, which
    // ends the process) from seeing the error.
    if (error->error_code == BadWindow)
        return 0;
    return gPreviousHandler ? gPreviousHandler(display, error) : 0;
}

}  // namespace

// `display_` is null when no display can be opened; `connected()` reports it.
X11ClientWindows::X11ClientWindows() : display_(XOpenDisplay(nullptr)) {
    if (!gPreviousHandler)
        gPreviousHandler = XSetErrorHandler(IgnoreVanishedWindows);
}

X11ClientWindows::~X11ClientWindows() {
    if (display_)
        XCloseDisplay(display_);
}

Window X11ClientWindows::Find(Window parent, pid_t pid, const std::string& title, Window except) {
    Window root, parentOut, *children = nullptr;
    unsigned int count = 0;
    // Fails, for example, on a window that has already gone; that subtree then counts as having no
    // match.
    if (!XQueryTree(display_, parent, &root, &parentOut, &children, &count))
        return None;
    Window found = None;
    // The `found == None` test stops the loop at the first match, so a deeper match in a later
    // sibling is never sought. `except` lets a caller wait for a second window with the same pid
    // and title.
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (children[i] != except && CardinalProperty(display_, children[i], "_NET_WM_PID") == pid &&
            (title.empty() || Name(display_, children[i]) == title) &&
            XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
        else
            found = Find(children[i], pid, title, except);
    }
    if (children)
        XFree(children);
    return found;
}

// Walks the tree the same way as `Find` but has no title filter and no early stop. It takes the
// name of every match and never visits the windows under a match.
void X11ClientWindows::Collect(Window parent, pid_t pid, std::vector<std::string>& titles) {
    Window root, parentOut, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, parent, &root, &parentOut, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (CardinalProperty(display_, children[i], "_NET_WM_PID") == pid &&
            XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
            titles.push_back(Name(display_, children[i]));
        else
            Collect(children[i], pid, titles);
    }
    if (children)
        XFree(children);
}

std::vector<std::string> X11ClientWindows::Titles(pid_t pid) {
    std::vector<std::string> titles;
    Collect(DefaultRootWindow(display_), pid, titles);
    // `XQueryTree` lists children in stacking order, so sorting keeps the result independent of
    // which window is on top.
    std::sort(titles.begin(), titles.end());
    return titles;
}

Window X11ClientWindows::WaitForWindow(pid_t pid, const std::string& title, int timeoutMs, Window except) {
    // Tries every 50 ms. A timeout of 1000 gives 21 tries (0, 50, …, 1000), and a timeout of 0
    // gives one. Time spent in `Find` is not counted, so the real wait can be longer.
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        Window window = Find(DefaultRootWindow(display_), pid, title, except);
        if (window != None)
            return window;
        usleep(50 * 1000);
    }
    return None;
}

bool X11ClientWindows::StartsIconic(Window window) {
    XWMHints* hints = XGetWMHints(display_, window);
    // `initial_state` means something only when `StateHint` is set in the flags.
    bool iconic = hints && (hints->flags & StateHint) && hints->initial_state == IconicState;
    if (hints)
        XFree(hints);
    return iconic;
}

void X11ClientWindows::Focus(Window window) {
    // A client names its window before it shows it: focus given to a window
    // not yet on the screen is lost (and the keys typed next with it).
    XWindowAttributes attributes{};
    // Waits up to 5 s in 20 ms steps. The wait ends early when the window is viewable or when its
    // attributes can no longer be read.
    for (int waited = 0; waited < 5000; waited += 20) {
        if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state == IsViewable)
            break;
        usleep(20 * 1000);
    }
    XRaiseWindow(display_, window);
    // Puts the pointer at the horizontal middle, 5 pixels above the bottom edge, inside the window
    // that gets the focus.
    XWarpPointer(display_, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height - 5);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    usleep(200 * 1000);  // let the client take the focus
}

void X11ClientWindows::Click(Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child;
    // XTest motion on screen -1 takes root coordinates, so the window-relative point is translated
    // first.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
    XSync(display_, False);
    usleep(150 * 1000);  // the toolkit takes a click only where it saw the pointer arrive
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    usleep(100 * 1000);
}

int X11ClientWindows::Width(Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    return attributes.width;
}

std::vector<int> X11ClientWindows::IconWidths(Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<int> widths;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Width, height, then width x height pixels, for each icon.
        const long* values = reinterpret_cast<const long*>(data);
        // Each icon takes 2 + width × height items. For example, a 16×16 icon followed by a 32×32
        // one puts the second at item 258 and yields {16, 32}. The loop stops when fewer than two
        // items remain.
        for (unsigned long at = 0; at + 2 <= count; at += 2 + values[at] * values[at + 1])
            widths.push_back(static_cast<int>(values[at]));
    }
    if (data)
        XFree(data);
    return widths;
}

void X11ClientWindows::Key(const char* keysym, bool down) {
    // The keysym is looked up by name, so "F1" or "a" works.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    XSync(display_, False);
    usleep(30 * 1000);
}

void X11ClientWindows::Tap(const char* keysym) {
    Key(keysym, true);
    Key(keysym, false);
}

void X11ClientWindows::Type(const std::string& text) {
    for (char c : text) {
        // Each character is passed as a one-character keysym name. Only characters whose keysym
        // name is the character itself, such as letters and digits, find a key this way.
        const char keysym[2] = {c, 0};
        Tap(keysym);
    }
}

bool X11ClientWindows::KeyGrabbedElsewhere(const char* keysym) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    const Window root = DefaultRootWindow(display_);
    platform::X11AccessTrap trap(display_);
    // The server refuses a grab on the root for any modifier when another client already holds a
    // conflicting grab of that key. `Refused()` is read before the ungrab so it reflects only this
    // request.
    XGrabKey(display_, code, AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
    const bool refused = trap.Refused();
    XUngrabKey(display_, code, AnyModifier, root);
    return refused;
}

// Sends the `WM_DELETE_WINDOW` protocol message, which a client that takes part in that protocol
// treats as its close box.
void X11ClientWindows::RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // The event goes straight to the window's owner with an empty event mask. `XFlush` sends it
    // without waiting for the server's reply.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}
