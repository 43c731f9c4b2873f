#pragma once
// Ending by signal. A desktop logout, `kill` and a service manager end a
// program with SIGTERM, a terminal with SIGINT or SIGHUP. Their default ends
// the process on the spot: the status word and the microphone monitor would
// stay as the client set them. Here the handler only writes the signal's
// number into a pipe, and the GUI thread's main loop reads it and runs the
// client's own ending there.

namespace platform {

// GUI thread, with the toolkit's main loop about to run. `signal` is the
// number caught; a signal that comes again while the ending runs is passed
// on again. Runs inside nested loops too (a modal box).
using EndingSignalAction = void (*)(int signal);

// From now on SIGTERM, SIGINT and SIGHUP run `action` on the GUI thread
// instead of ending the process. False when they could not be caught: they
// then end the process as before.
bool EndOnSignals(EndingSignalAction action);

// Any thread: the process ends with `code` after `ms`, whatever the GUI
// thread is doing then (a modal box's loop, a wait that never ends).
void ExitWithin(int ms, int code);

}  // namespace platform
