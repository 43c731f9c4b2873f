#include "app/simulator_folder.h"

#include "app/settings_lookup.h"
#include "platform/ipc_folder.h"
#include "ui/client_dialog.h"

wxString MoveSimulatorFolder(ClientDialog& window, const SettingsLookup& settings) {
    wxString text;
    if (!settings.FileOption("ipc-folder", text) || text.empty())
        return wxEmptyString;
    const std::string folder = text.utf8_string();
    const std::string refusal = platform::IpcFolderRefusal(folder);
    if (!refusal.empty())
        return wxString::FromUTF8("ipc-folder " + folder + " refused: " + refusal);
    platform::UseIpcFolder(folder);
    // The window made its status area in the session's folder, before the
    // settings were read: the simulator reads it in the new one.
    window.morvane.CloseStatus();
    window.morvane.OpenStatus();
    return wxEmptyString;
}
