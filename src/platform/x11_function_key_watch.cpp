#include "platform/x11_function_key_watch.h"

#include "platform/x11_display_loss.h"

#include "platform/x11_access_trap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace platform {
namespace {

const KeySym kKeys[] = {XK_F1, XK_F2, XK_F3};

}  // namespace

bool FunctionKeyWatch::Start(const char* displayName, int output) {
    if (display_)
        return false;
    display_ = XOpenDisplay(displayName);
    if (!display_)
        return false;
    // A lost X server ends the process from the GUI thread, never from here.
    lost_ = false;
    KeepDisplayLossToItself(display_, &lost_);
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &inputOpcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success || (major == 2 && minor < 1) || !GrabKeys() ||
        pipe(stop_) != 0) {
        Stop();
        return false;
    }
    // Raw events of the master keyboards, whatever their source device.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    // A held key repeats as presses only, also under our grab.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    XSync(display_, False);
    output_ = output;
    for (bool& key : held_)
        key = false;
    thread_ = std::thread(&FunctionKeyWatch::Run, this);
    return true;
}

// Every modifier combination: Shift+F1 counts as F1. Each press freezes
// the keyboard until the thread answers, so no key typed meanwhile is lost.
bool FunctionKeyWatch::GrabKeys() {
    X11AccessTrap trap(display_);
    for (int i = 0; i < 3; ++i) {
        codes_[i] = XKeysymToKeycode(display_, kKeys[i]);
        if (codes_[i])
            XGrabKey(display_, codes_[i], AnyModifier, DefaultRootWindow(display_), False, GrabModeAsync,
                     GrabModeSync);
    }
    return !trap.Refused();
}

void FunctionKeyWatch::Stop() {
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!write(stop_[1], &stop, 1);
        thread_.join();
    }
    for (int& end : stop_) {
        if (end >= 0)
            close(end);
        end = -1;
    }
    // A broken connection is left as it is: Xlib may still hold it locked,
    // and closing it would wait for ever. The process is ending anyway.
    if (display_ && !lost_)
        XCloseDisplay(display_);
    display_ = nullptr;
    output_ = -1;
}

int FunctionKeyWatch::KeyOf(int keycode) const {
    for (int i = 0; i < 3; ++i) {
        if (codes_[i] && codes_[i] == keycode)
            return i + 1;
    }
    return 0;
}

void FunctionKeyWatch::Report(int key, bool pressed) {
    if (key == 0 || held_[key - 1] == pressed)
        return;
    held_[key - 1] = pressed;
    const unsigned char change = static_cast<unsigned char>(key | (pressed ? kKeyPressedBit : 0));
    (void)!write(output_, &change, 1);
}

void FunctionKeyWatch::Run() {
    pollfd waits[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                // Under our grab, with the keyboard frozen: our keys keep the
                // grab and let the next key through to us; any other key goes
                // on to the focus as if never grabbed, and the grab ends. The
                // grabbed key's release comes here only.
                const int key = KeyOf(event.xkey.keycode);
                XAllowEvents(display_, key ? SyncKeyboard : ReplayKeyboard, CurrentTime);
                XFlush(display_);
                Report(key, event.type == KeyPress);
                continue;
            }
            XGenericEventCookie* cookie = &event.xcookie;
            if (event.type != GenericEvent || cookie->extension != inputOpcode_ ||
                !XGetEventData(display_, cookie))
                continue;
            Report(KeyOf(static_cast<XIRawEvent*>(cookie->data)->detail), cookie->evtype == XI_RawKeyPress);
            XFreeEventData(display_, cookie);
        }
        if (lost_) {
            const unsigned char lost = kDisplayLost;
            (void)!write(output_, &lost, 1);
            return;
        }
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents)
            return;
    }
}

}  // namespace platform
