#pragma once
// System-wide push-to-talk keys: F1, F2 and F3 reach us whichever X11 program
// has the focus, and their presses never reach that program; every other key
// does, F-key held or not (x11_function_key_watch.h tells how).

namespace platform {

// Called on the GUI thread with the function key's number (1..3) and whether
// it went down or up. Presses and releases pair: a held key repeats nothing.
using FunctionKeyHandler = void (*)(int functionKey, bool pressed);

// Takes the keys unless they are taken already. False when there is no X
// display, it lacks XInput 2.1, or another program holds one of the keys;
// the keys then work only while our window has the focus.
bool InstallFunctionKeyGrab(FunctionKeyHandler handler);

// Gives the keys back, first releasing any key still held, so that no
// transmission outlives the grab. Nothing happens when they are not taken.
void RemoveFunctionKeyGrab();

bool FunctionKeyGrabInstalled();

}  // namespace platform
