#pragma once

#include <wx/string.h>

class ClientDialog;
class SettingsLookup;

// Moves the simulator link to the folder of the settings file's "ipc-folder"
// key (for a simulator whose container shares neither XDG_RUNTIME_DIR nor
// /dev/shm) and reopens the window's status area there. Without the key, or
// when the folder is refused, the session's folder stays; the text then says
// why, else it is empty. Runs before the settings are applied: the minimized
// start already looks for the simulator there.
wxString MoveSimulatorFolder(ClientDialog& window, const SettingsLookup& settings);
