#include "platform/x11_display_loss.h"

#include "platform/ending_signals.h"

#include <X11/Xlib.h>
#include <atomic>
#include <gdk/gdkx.h>
#include <unistd.h>

namespace platform {
namespace {

DisplayLostAction gLastAction = nullptr;
Display* gGuiDisplay = nullptr;

int OnIoError(Display* display) {
    if (display == gGuiDisplay)
        EndForLostDisplay();
    // Another thread's connection: its exit handler decides, and ours return.
    return 0;
}

void NoteLoss(Display*, void* lost) {
    // Read by the connection's own thread after the failed call returns.
    *static_cast<bool*>(lost) = true;
}

}  // namespace

void EndOnDisplayLoss(DisplayLostAction lastAction) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return;
    gLastAction = lastAction;
    gGuiDisplay = GDK_DISPLAY_XDISPLAY(display);
    // Replaces the toolkit's handler, which would end the process mid-call.
    XSetIOErrorHandler(OnIoError);
}

void KeepDisplayLossToItself(_XDisplay* display, bool* lost) {
    XSetIOErrorExitHandler(display, NoteLoss, lost);
}

void EndForLostDisplay() {
    static std::atomic<bool> ending{false};
    // The last action broke the display once more, or a second report came.
    if (ending.exchange(true))
        _exit(DISPLAY_LOST_EXIT_CODE);
    // Whatever the last action waits for, the process ends in time.
    ExitWithin(1500, DISPLAY_LOST_EXIT_CODE);
    if (gLastAction)
        gLastAction();
    // Destructors and exit handlers would reach for the display: none run.
    _exit(DISPLAY_LOST_EXIT_CODE);
}

}  // namespace platform
