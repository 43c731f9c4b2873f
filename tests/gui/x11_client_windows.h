#pragma once
// Looking at another process's windows on the X display, as a user would.

#include <X11/Xlib.h>
#include <string>
#include <sys/types.h>
#include <vector>

class X11ClientWindows {
public:
    X11ClientWindows();
    ~X11ClientWindows();
    bool connected() const { return display_ != nullptr; }

    // A viewable top-level window of `pid` named `title` (any name when
    // empty) other than `except`, waiting up to `timeoutMs` for it to appear;
    // None when there is none by then.
    Window WaitForWindow(pid_t pid, const std::string& title, int timeoutMs, Window except = None);

    // The names of every viewable top-level window of `pid`, sorted.
    std::vector<std::string> Titles(pid_t pid);

    // True when the window asked to start minimized (its WM_HINTS initial
    // state is iconic), which is all a window can do without a window manager.
    bool StartsIconic(Window window);

    // Brings the window to the top and gives it the keyboard focus, as a
    // window manager would on a click, so that the keys typed next go to it.
    void Focus(Window window);

    // Clicks the left button at (x, y) inside the window.
    void Click(Window window, int x, int y);
    // The window's width in pixels.
    int Width(Window window);

    // Presses or releases a key (a keysym name such as "F1" or "space") as the
    // keyboard would; Tap does both, Type taps each character of a text.
    void Key(const char* keysym, bool down);
    void Tap(const char* keysym);
    void Type(const std::string& text);

    // True when another program holds `keysym` grabbed on the whole desktop
    // (a grab of our own is refused); our trial grab is let go at once.
    bool KeyGrabbedElsewhere(const char* keysym);

    // The widths of the icons the window offers the desktop (_NET_WM_ICON),
    // empty when it has none.
    std::vector<int> IconWidths(Window window);

    // Asks the window to close, as the title bar's close box does.
    void RequestClose(Window window);

private:
    Window Find(Window parent, pid_t pid, const std::string& title, Window except);
    void Collect(Window parent, pid_t pid, std::vector<std::string>& titles);

    Display* display_;
};
