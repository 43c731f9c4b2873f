/*
 * Logs each close request the desktop sends to a window, with the reason it goes unheeded when it
 * does. The modal dialog hook records every modal box while it is shown, and the platform watcher
 * calls Noted on each request. Noted then reports, in order of precedence, a disabled window, the
 * newest open box, or a plain request. The constructor registers the hook before watching starts;
 * the destructor stops watching before it unregisters.
 */
#include "ui/close_request_log.h"

#include "platform/x11_close_requests.h"

#include <algorithm>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

namespace {

// Message boxes are asked for their caption; any other dialog gives its title.
wxString BoxTitle(wxDialog* box) {
    if (auto* message = dynamic_cast<wxMessageDialogBase*>(box))
        return message->GetCaption();
    return box->GetTitle();
}

}  // namespace

CloseRequestLog::CloseRequestLog(wxTopLevelWindow& window) : window_(window) {
    Register();
    // `this` comes back as Noted's argument, so the object must stay in place until the destructor
    // stops the watch.
    platform::WatchCloseRequests(window.GetHandle(), Noted, this);
}

CloseRequestLog::~CloseRequestLog() {
    platform::StopWatchingCloseRequests(window_.GetHandle());
    Unregister();
}

int CloseRequestLog::Enter(wxDialog* dialog) {
    boxes_.push_back(dialog);
    // wxID_NONE leaves the box to run as it would without the hook.
    return wxID_NONE;  // the box is shown as usual
}

void CloseRequestLog::Exit(wxDialog* dialog) {
    // Remove and erase drop every entry for this dialog, so a box closed out of order still leaves
    // the newest one last.
    boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), dialog), boxes_.end());
}

void CloseRequestLog::Noted(void* self) {
    const CloseRequestLog& log = *static_cast<CloseRequestLog*>(self);
    // A disabled window is reported first, even while a box is also open.
    if (!log.window_.IsEnabled())
        wxLogMessage("OnClose: close request from the desktop ignored: the window is disabled");
    else if (!log.boxes_.empty())
        wxLogMessage("OnClose: close request from the desktop ignored: the box \"%s\" is open",
                     BoxTitle(log.boxes_.back()));
    else
        wxLogMessage("OnClose: close request from the desktop");
}
