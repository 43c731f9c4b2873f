#pragma once
// Helpers for tests that run a real window inside the test process.

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/utils.h>
#include <wx/window.h>

// Lets the toolkit and the X server catch up for about `ms` milliseconds.
inline void RunEventsFor(int ms) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    wxEventLoop temporary;
    if (!loop)
        wxEventLoopBase::SetActive(&temporary);
    for (int waited = 0; waited < ms; waited += 10) {
        wxTheApp->ProcessPendingEvents();
        while (wxEventLoopBase::GetActive()->Pending())
            wxEventLoopBase::GetActive()->Dispatch();
        wxTheApp->ProcessIdle();
        wxMilliSleep(10);
    }
    if (!loop)
        wxEventLoopBase::SetActive(nullptr);
}

// Keeps a picture of the window as the screen shows it, for people to look
// at, as `name` in the build's artifacts folder `folder`.
inline bool SaveWindowPicture(wxWindow* window, const wxString& folder, const wxString& name) {
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxRect area = window->GetScreenRect();
    wxBitmap picture(area.width, area.height);
    {
        wxScreenDC screen;
        wxMemoryDC memory(picture);
        memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    return picture.SaveFile(folder + "/" + name, wxBITMAP_TYPE_PNG);
}
