#pragma once
// System-wide push-to-talk keys: F1, F2 and F3 are grabbed on the X root
// window with every modifier combination, so they reach us whichever program
// has the focus, and no other program sees them while the grab lasts.

namespace platform {

// Called on the GUI thread with the function key's number (1..3) and whether
// it went down or up. A held key repeats only its presses.
using FunctionKeyHandler = void (*)(int functionKey, bool pressed);

// Grabs the keys unless they are grabbed already. Fails, without a word, when
// there is no X display or another program holds one of the keys; the keys
// then work only while our window has the focus.
bool InstallFunctionKeyGrab(FunctionKeyHandler handler);

// Gives the keys back; nothing happens when they are not grabbed.
void RemoveFunctionKeyGrab();

bool FunctionKeyGrabInstalled();

}  // namespace platform
