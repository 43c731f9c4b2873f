// The desktop-wide key grab on its own, in the test process: what reaches
// its handler, on the GUI thread, as keys are typed on the X display.
#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include "gui_helpers.h"
#include "own_x_server.h"
#include "platform/x11_display_loss.h"
#include "platform/x11_function_key_watch.h"
#include "platform/x11_key_grab.h"
#include "x11_client_windows.h"

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string gHandled;  // "+1 -1": each key's number, "+" for down
std::thread::id gGuiThread;
bool gOffTheGuiThread = false;

void Note(int functionKey, bool pressed) {
    gOffTheGuiThread = gOffTheGuiThread || std::this_thread::get_id() != gGuiThread;
    gHandled += std::string(gHandled.empty() ? "" : " ") + (pressed ? "+" : "-") + std::to_string(functionKey);
}

class FunctionKeyGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        gHandled.clear();
        gGuiThread = std::this_thread::get_id();
        ASSERT_TRUE(platform::InstallFunctionKeyGrab(Note));
    }
    void TearDown() override { platform::RemoveFunctionKeyGrab(); }

    X11ClientWindows x11;
};

}  // namespace

TEST_F(FunctionKeyGrabTest, EachHoldIsOnePressAndOneRelease) {
    struct Case {
        const char* what;
        std::vector<const char*> down;  // pressed in this order, released in reverse
        int holdMs;
        const char* handled;
    };
    const Case cases[] = {
        {"tapped", {"F1"}, 0, "+1 -1"},
        {"held long enough to repeat", {"F2"}, 1200, "+2 -2"},
        {"with Shift", {"Shift_L", "F3"}, 0, "+3 -3"},
        {"two at once", {"F1", "F3"}, 100, "+1 +3 -3 -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gHandled.clear();
        for (const char* key : c.down)
            x11.Key(key, true);
        RunEventsFor(c.holdMs);
        for (auto key = c.down.rbegin(); key != c.down.rend(); ++key)
            x11.Key(*key, false);
        RunEventsFor(200);
        EXPECT_EQ(gHandled, c.handled);
    }
    EXPECT_FALSE(gOffTheGuiThread);
}

// No transmission outlives the grab: a key held as it goes is released.
TEST_F(FunctionKeyGrabTest, RemovingTheGrabReleasesTheHeldKeys) {
    x11.Key("F2", true);
    RunEventsFor(200);
    platform::RemoveFunctionKeyGrab();
    EXPECT_EQ(gHandled, "+2 -2");
    x11.Key("F2", false);
    RunEventsFor(200);
    EXPECT_EQ(gHandled, "+2 -2");
    EXPECT_FALSE(platform::FunctionKeyGrabInstalled());
}

// The watch's X server goes away: its thread says so through its output and
// ends; it never ends the process (this test would not finish if it did).
TEST(FunctionKeyWatch, ALostXServerIsReportedAndEndsOnlyTheThread) {
    // As the client does at start: only the toolkit's own connection may
    // end the process (the toolkit's handler would end it for any).
    platform::EndOnDisplayLoss(nullptr);
    OwnXServer xserver;
    ASSERT_FALSE(xserver.display().empty()) << "Xvfb did not start";
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    {
        platform::FunctionKeyWatch watch;
        ASSERT_TRUE(watch.Start(xserver.display().c_str(), output[1]));
        xserver.Kill();
        pollfd ready = {output[0], POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 5000), 1) << "nothing said within 5 s";
        unsigned char last = 0;
        ASSERT_EQ(read(output[0], &last, 1), 1);
        EXPECT_EQ(last, platform::kDisplayLost);
    }  // the watch stops as usual
    close(output[0]);
    close(output[1]);
}
