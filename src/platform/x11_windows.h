#pragma once

namespace platform {

// Finds a top-level window of another program on the X display by its
// WM_CLASS class and its window name, both compared exactly, and asks the
// window manager to bring it forward (_NET_ACTIVE_WINDOW), raising it too.
// Under Wine the class is the program file's name ("talvex.exe"), so a
// window of another class with that name is taken when none has both.
// Returns false when no display can be opened or no such window exists.
bool ActivateWindowByClassAndTitle(const char* windowClass, const char* title);

}  // namespace platform
