#pragma once
// A program of the test's own on the X display: one window that writes down
// the keys it receives, as any program with the keyboard focus would.

#include <X11/Xlib.h>
#include <string>

class KeyRecorder {
public:
    // Opens a connection of its own and shows the window.
    KeyRecorder();
    ~KeyRecorder();
    KeyRecorder(const KeyRecorder&) = delete;
    KeyRecorder& operator=(const KeyRecorder&) = delete;

    Window window() const { return window_; }

    // The keys received since the last call, by keysym name, "+" for a press
    // and "-" for a release, separated by blanks: "+r -r +o -o".
    std::string Received();

    // Takes the whole keyboard, as an open menu does, or gives it back.
    bool GrabKeyboard();
    void UngrabKeyboard();

    // Takes one key from the whole desktop for good, as a program with a
    // desktop-wide shortcut does.
    bool GrabKey(const char* keysym);

private:
    Display* display_;
    Window window_ = None;
};
