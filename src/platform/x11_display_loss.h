#pragma once
// Losing the X server. Xlib's own answer to a broken connection is to end
// the process at once from whichever thread noticed it, in the middle of
// whatever it was doing: the simulator would keep reading an active status
// word and the player's microphone monitor would stay as the client set it.
// Here only the GUI thread ends the process: when the toolkit's connection
// breaks, the GUI thread runs the window's last action and the process ends
// with DISPLAY_LOST_EXIT_CODE; a connection of another thread (the key
// watch) is only marked lost, and that thread tells the GUI thread.

struct _XDisplay;  // Xlib's Display, whose macros stay out of this header

namespace platform {

// The process's exit status when the X server went away.
constexpr int DISPLAY_LOST_EXIT_CODE = 3;

// What the window does last: on the GUI thread, without the display, and
// quickly (the process ends 1.5 s after it begins, finished or not).
using DisplayLostAction = void (*)();

// GUI thread, once the toolkit has opened its display: from now on a broken
// connection to it ends the process through `lastAction`.
void EndOnDisplayLoss(DisplayLostAction lastAction);

// Another thread's own connection: a break of it is noted by `lost` (set to
// true) and never ends the process.
void KeepDisplayLossToItself(_XDisplay* display, bool* lost);

// GUI thread: runs the last action and ends the process.
[[noreturn]] void EndForLostDisplay();

}  // namespace platform
