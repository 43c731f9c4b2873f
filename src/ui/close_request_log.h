#pragma once
// Logs each close request the desktop sends to the window, and why the
// toolkit ignores one: it drops, without a word, a request to a disabled
// window or one that comes while a modal box is open.

#include <vector>
#include <wx/modalhook.h>

class wxTopLevelWindow;

class CloseRequestLog : private wxModalDialogHook {
public:
    explicit CloseRequestLog(wxTopLevelWindow& window);
    ~CloseRequestLog() override;
    CloseRequestLog(const CloseRequestLog&) = delete;
    CloseRequestLog& operator=(const CloseRequestLog&) = delete;

private:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
    static void Noted(void* self);

    wxTopLevelWindow& window_;
    std::vector<wxDialog*> boxes_;  // the modal boxes open, the latest last
};
