/*
 * Bridges FunctionKeyWatch's thread to the GUI thread. The watch writes one byte per key change
 * into a pipe, and a main-loop fd source reads the non-blocking end and passes each change to the
 * handler. held mirrors what the handler was last told, so removal can end any press still open.
 */
#include "platform/x11_key_grab.h"

#include "platform/x11_display_loss.h"
#include "platform/x11_function_key_watch.h"

#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <unistd.h>

namespace platform {
namespace {

// Lives on the GUI thread; the watch thread only writes to the pipe.
struct Grab {
    FunctionKeyHandler handler = nullptr;
    FunctionKeyWatch watch;
    int changes[2] = {-1, -1};  // the watch writes, the GUI thread reads
    guint source = 0;           // the main loop's watch on changes[0]
    bool held[3] = {};          // as last handed to the handler
} gGrab;

void Deliver(int key, bool pressed) {
    gGrab.held[key - 1] = pressed;
    gGrab.handler(key, pressed);
}

void DeliverChanges() {
    unsigned char changes[64];
    ssize_t count;
    // Reads until the pipe is empty: the read end is non-blocking, so read returns -1 instead of
    // waiting once it is drained.
    while ((count = read(gGrab.changes[0], changes, sizeof changes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (changes[i] == kDisplayLost)
                EndForLostDisplay();
            // For example, byte 0x83 gives key 3 pressed and byte 0x02 gives key 2 released.
            Deliver(changes[i] & ~kKeyPressedBit, (changes[i] & kKeyPressedBit) != 0);
        }
    }
}

gboolean OnChanges(gint, GIOCondition, gpointer) {
    DeliverChanges();
    return G_SOURCE_CONTINUE;
}

void ClosePipe() {
    for (int& end : gGrab.changes) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

}  // namespace

bool InstallFunctionKeyGrab(FunctionKeyHandler handler) {
    if (gGrab.handler)
        return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || pipe2(gGrab.changes, O_CLOEXEC) != 0)
        return false;
    fcntl(gGrab.changes[0], F_SETFL, O_NONBLOCK);
    if (!gGrab.watch.Start(DisplayString(GDK_DISPLAY_XDISPLAY(display)), gGrab.changes[1])) {
        ClosePipe();
        return false;
    }
    gGrab.handler = handler;
    gGrab.source = g_unix_fd_add(gGrab.changes[0], G_IO_IN, OnChanges, nullptr);
    return true;
}

void RemoveFunctionKeyGrab() {
    if (!gGrab.handler)
        return;
    // The watch stops first so that it writes nothing more; the bytes already in the pipe are then
    // drained before the pipe is closed.
    gGrab.watch.Stop();
    g_source_remove(gGrab.source);
    DeliverChanges();  // what the watch saw before it stopped
    for (int key = 1; key <= 3; ++key) {
        if (gGrab.held[key - 1])
            Deliver(key, false);
    }
    ClosePipe();
    gGrab.handler = nullptr;
    gGrab.source = 0;
}

bool FunctionKeyGrabInstalled() {
    return gGrab.handler != nullptr;
}

}  // namespace platform
