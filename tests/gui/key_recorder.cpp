/*
 * Opens an X connection of its own and maps one small window that selects key and structure
 * events, so it receives keys the way a focused program would. Received drains the queued key
 * events into text, while the grab methods take the whole keyboard for that window or one key on
 * the root window. Each call that asks something of the server ends with XSync, so the server has
 * acted before the method returns.
 */
#include "key_recorder.h"

KeyRecorder::KeyRecorder() : display_(XOpenDisplay(nullptr)) {
    if (!display_)
        return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 600, 300, 100, 0, 0, 0);
    XStoreName(display_, window_, "key recorder");
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapRaised(display_, window_);
    // Blocks until MapNotify and drops other structure events, so keys typed after construction
    // reach a mapped window.
    for (XEvent event; XWindowEvent(display_, window_, StructureNotifyMask, &event), event.type != MapNotify;) {
    }
}

KeyRecorder::~KeyRecorder() {
    if (display_)
        XCloseDisplay(display_);
}

std::string KeyRecorder::Received() {
    std::string keys;
    // XSync first, so every event the server has already sent is queued and counted by XPending.
    XSync(display_, False);
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        // Index 0 gives the unshifted keysym, so a key held with Shift keeps its plain name; a
        // keysym without a name becomes "?".
        const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
        keys += std::string(keys.empty() ? "" : " ") + (event.type == KeyPress ? "+" : "-") + (name ? name : "?");
    }
    return keys;
}

bool KeyRecorder::GrabKeyboard() {
    const bool grabbed =
        XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    XSync(display_, False);
    return grabbed;
}

void KeyRecorder::UngrabKeyboard() {
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
}

bool KeyRecorder::GrabKey(const char* keysym) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    XGrabKey(display_, code, AnyModifier, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);  // a refusal would end the test with an X error
    // Code 0 means no key on this keyboard produces the keysym.
    return code != 0;
}
