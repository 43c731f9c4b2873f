/*
 * Runs wx from its own main, choosing X11 before wxEntry.
 */
#include "app/talvex_radio_client.h"
#include "platform/desktop_session.h"

wxIMPLEMENT_APP_NO_MAIN(talvexRadioClient);

int main(int argc, char** argv) {
    wxDISABLE_DEBUG_SUPPORT();
    platform::UseX11Display();
    return wxEntry(argc, argv);
}
