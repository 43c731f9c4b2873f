#pragma once
// Helpers for tests that run a real window inside the test process.

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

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
