#include "platform/x11_key_grab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace platform {
namespace {

const int kKeyCount = 3;
const KeySym kKeys[kKeyCount] = {XK_F1, XK_F2, XK_F3};

struct Grab {
    FunctionKeyHandler handler = nullptr;
    GdkDisplay* display = nullptr;
    KeyCode codes[kKeyCount] = {};
} gGrab;

int FunctionKeyOf(KeyCode code) {
    for (int i = 0; i < kKeyCount; ++i) {
        if (gGrab.codes[i] == code)
            return i + 1;
    }
    return 0;
}

// Runs on the GUI thread for every X event GDK reads, before GDK handles it.
GdkFilterReturn Filter(GdkXEvent* native, GdkEvent*, gpointer) {
    const XEvent* event = static_cast<XEvent*>(native);
    if (!gGrab.handler || (event->type != KeyPress && event->type != KeyRelease))
        return GDK_FILTER_CONTINUE;
    const int key = FunctionKeyOf(static_cast<KeyCode>(event->xkey.keycode));
    if (key == 0 || event->xkey.window != event->xkey.root)
        return GDK_FILTER_CONTINUE;  // not ours, or an ordinary event of our own window
    gGrab.handler(key, event->type == KeyPress);
    return GDK_FILTER_REMOVE;
}

void Ungrab(Display* display, Window root) {
    for (KeyCode code : gGrab.codes) {
        if (code)
            XUngrabKey(display, code, AnyModifier, root);
    }
}

}  // namespace

bool InstallFunctionKeyGrab(FunctionKeyHandler handler) {
    if (gGrab.handler)
        return false;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return false;
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    const Window root = DefaultRootWindow(display);

    // Another program holding a key answers with BadAccess: trapped, not fatal.
    gdk_x11_display_error_trap_push(gdkDisplay);
    for (int i = 0; i < kKeyCount; ++i) {
        gGrab.codes[i] = XKeysymToKeycode(display, kKeys[i]);
        if (gGrab.codes[i])
            XGrabKey(display, gGrab.codes[i], AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdkDisplay) != 0) {
        gdk_x11_display_error_trap_push(gdkDisplay);
        Ungrab(display, root);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        gGrab = Grab{};
        return false;
    }
    // Without this, a held key repeats as release and press pairs.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    gdk_window_add_filter(nullptr, Filter, nullptr);
    gGrab.handler = handler;
    gGrab.display = gdkDisplay;
    return true;
}

void RemoveFunctionKeyGrab() {
    if (!gGrab.handler)
        return;
    Display* display = GDK_DISPLAY_XDISPLAY(gGrab.display);
    gdk_window_remove_filter(nullptr, Filter, nullptr);
    gdk_x11_display_error_trap_push(gGrab.display);
    Ungrab(display, DefaultRootWindow(display));
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gGrab.display);
    gGrab = Grab{};
}

bool FunctionKeyGrabInstalled() {
    return gGrab.handler != nullptr;
}

}  // namespace platform
