// Bringing the simulator's window forward (the minimized start): real
// windows on the X display, native and as Wine names them.
#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include "platform/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string>
#include <vector>

namespace {

struct Named {
    const char* windowClass;  // WM_CLASS class; null for none
    const char* title;
};

// Top-level windows of the test's own, shown in the order given, so the last
// lies on top.
class TestWindows {
public:
    TestWindows(Display* display, const std::vector<Named>& named) : display_(display) {
        for (const Named& n : named) {
            Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
            if (n.windowClass) {
                XClassHint hint{const_cast<char*>("test"), const_cast<char*>(n.windowClass)};
                XSetClassHint(display, window, &hint);
            }
            XStoreName(display, window, n.title);
            XMapWindow(display, window);
            windows_.push_back(window);
        }
        XSync(display, False);
    }
    ~TestWindows() {
        for (Window window : windows_)
            XDestroyWindow(display_, window);
        XSync(display_, False);
    }

    // The index of the topmost of these windows.
    int Topmost() const {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        int top = -1;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i)  // bottom to top
                for (size_t mine = 0; mine < windows_.size(); ++mine)
                    if (children[i] == windows_[mine])
                        top = int(mine);
            XFree(children);
        }
        return top;
    }

private:
    Display* display_;
    std::vector<Window> windows_;
};

}  // namespace

TEST(WindowActivation, FindsTheSimulatorNativeOrUnderWine) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Named terminal{"XTerm", "Terminal"};  // on top until one is brought forward
    struct Case {
        const char* what;
        std::vector<Named> windows;
        int forward;  // the index raised, or -1 for none found
    };
    const std::vector<Case> cases = {
        {"native", {{"MorvaneDisplay", "Morvane Talvex"}, terminal}, 0},
        {"Wine names the class after the program file", {{"talvex.exe", "Morvane Talvex"}, terminal}, 0},
        {"both class and title win over the title alone",
         {{"talvex.exe", "Morvane Talvex"}, {"MorvaneDisplay", "Morvane Talvex"}, terminal}, 1},
        {"a longer title, a shorter one, or the title without a class (a frame)",
         {{"MorvaneDisplay", "Morvane Talvex Setup"}, {"talvex.exe", "Morvane"}, {nullptr, "Morvane Talvex"},
          terminal},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindows windows(display, c.windows);
        EXPECT_EQ(platform::ActivateWindowByClassAndTitle("MorvaneDisplay", "Morvane Talvex"), c.forward >= 0);
        EXPECT_EQ(windows.Topmost(), c.forward >= 0 ? c.forward : int(c.windows.size()) - 1);
    }
    XCloseDisplay(display);
}
