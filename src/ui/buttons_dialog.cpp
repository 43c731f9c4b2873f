/*
 * Builds a modal dialog with one row per radio: its name, its bound button, a button that captures
 * the next press and a button that clears the binding. All of its work goes through
 * window_.stickButtons, which may be null; without it the labels stay empty and the rows do
 * nothing. While the dialog is open, ShowBindings is installed as stickButtons->changed. The
 * destructor removes it and ends any capture, so the callback never reaches a destroyed dialog.
 */
#include "ui/buttons_dialog.h"

#include "settings/radio_names.h"
#include "ui/client_dialog.h"
#include "ui/stick_buttons.h"

#include <optional>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

ButtonsDialog::ButtonsDialog(ClientDialog& window)
    : wxDialog(&window, wxID_ANY, "Push-to-talk buttons"), window_(window) {
    // Four columns: name, binding, press and clear. Only the binding column grows.
    auto* rows = new wxFlexGridSizer(4, wxSize(8, 6));
    rows->AddGrowableCol(1);
    for (int radio = 0; radio < 3; ++radio) {
        rows->Add(new wxStaticText(this, wxID_ANY, RadioName(radio)), 0, wxALIGN_CENTER_VERTICAL);
        // Fixed width with no autoresize, so a long binding does not resize the row each time it
        // changes.
        bindingTexts[radio] = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1),
                                               wxST_NO_AUTORESIZE);
        rows->Add(bindingTexts[radio], 1, wxALIGN_CENTER_VERTICAL | wxEXPAND);
        pressButtons[radio] = new wxButton(this, wxID_ANY, "Press the button");
        clearButtons[radio] = new wxButton(this, wxID_ANY, "Clear");
        rows->Add(pressButtons[radio]);
        rows->Add(clearButtons[radio]);
        pressButtons[radio]->Bind(wxEVT_BUTTON, [this, radio](wxCommandEvent&) {
            if (window_.stickButtons)
                window_.stickButtons->BeginCapture(radio);
        });
        clearButtons[radio]->Bind(wxEVT_BUTTON, [this, radio](wxCommandEvent&) {
            if (!window_.stickButtons)
                return;
            // Any capture under way is ended before the clear, so a press it awaits does not bind
            // the radio afterwards.
            window_.stickButtons->EndCapture();
            window_.stickButtons->Change(radio, std::nullopt);
        });
    }
    troubleText = new wxStaticText(this, wxID_ANY, wxEmptyString);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(rows, 0, wxALL | wxEXPAND, 10);
    all->Add(troubleText, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    all->Add(CreateButtonSizer(wxCLOSE), 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(all);
    SetEscapeId(wxID_CLOSE);

    // Installed after every control exists, because ShowBindings touches all of them. The call
    // below shows the starting state.
    if (window_.stickButtons)
        window_.stickButtons->changed = [this] { ShowBindings(); };
    ShowBindings();
}

ButtonsDialog::~ButtonsDialog() {
    if (window_.stickButtons) {
        window_.stickButtons->changed = nullptr;
        window_.stickButtons->EndCapture();
    }
}

void ButtonsDialog::ShowBindings() {
    StickButtons* buttons = window_.stickButtons;
    for (int radio = 0; radio < 3; ++radio) {
        bindingTexts[radio]->SetLabel(buttons ? wxString::FromUTF8(buttons->Describe(radio)) : wxString());
        // Disabled for the radio now capturing, and for every radio without stickButtons.
        pressButtons[radio]->Enable(buttons && buttons->CaptureRadio() != radio);
    }
    const wxString trouble = buttons ? wxString::FromUTF8(buttons->Trouble()) : wxString();
    // Only a changed message is rewrapped and refitted, since Fit resizes the dialog. The wrap
    // width is the client width less the two 10-pixel borders.
    if (trouble != troubleText->GetLabel()) {
        troubleText->SetLabel(trouble);
        troubleText->Wrap(GetClientSize().x - 20);
        GetSizer()->Fit(this);
    }
}

// ShowModal blocks until the dialog closes, and the destructor then detaches the callback.
void ShowButtonsDialog(ClientDialog& window) {
    ButtonsDialog dialog(window);
    dialog.ShowModal();
}
