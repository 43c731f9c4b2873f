// Builds the main window's controls at their places and in their first states.
#include "ui/client_dialog.h"

#include "platform/asset_path.h"
#include "ui/control_group.h"
#include "ui/control_ids.h"
#include "ui/layout_scale.h"
#include "ui/buttons_dialog.h"

#include <array>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The window, entry and status background colours, and the style of read-only display boxes.
const wxColour kWindowColour(61, 100, 109);
const wxColour kEntryColour(255, 250, 205);
const wxColour kStatusColour(240, 240, 240);
const long kReadOnly = wxTE_READONLY | wxNO_BORDER;

// Labels use the tooltip background colour, a pale yellow on the desktop the
// window was designed for. Themes whose tooltips are dark would make the
// labels unreadable on the window colour, so they get that pale yellow.
wxColour LabelColour() {
    // A dark tooltip theme, say luminance 0.2, fails the 0.6 test and gets the fixed pale yellow.
    // A light one, say 0.9, is kept as it is.
    wxColour tooltip = wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK);
    return tooltip.GetLuminance() > 0.6 ? tooltip : wxColour(255, 255, 225);
}

// Creates a throwaway text box to measure this desktop's text box height, which the layout scale
// is built from.
int TextBoxHeight(wxWindow* parent) {
    auto* probe = new wxTextCtrl(parent, wxID_ANY);
    int height = probe->GetBestSize().y;
    probe->Destroy();
    return height;
}

// Creates the controls of one window, each at its scaled place.
class ControlMaker {
public:
    // The scale is fixed once per maker, from a text box made on the same panel the controls go
    // on.
    explicit ControlMaker(wxPanel* panel) : panel_(panel), scale_(TextBoxHeight(panel)) {}

    const LayoutScale& scale() const { return scale_; }

    // Each factory converts design coordinates through the scale, and passes a widget name for
    // each kind of control.
    wxStaticBox* GroupBox(const char* text, int x, int y, int w, int h) {
        auto* box = new wxStaticBox(panel_, wxID_ANY, text, scale_.Pos(x, y), scale_.Size(w, h), 0,
                                    "groupBox");
        box->SetForegroundColour(labelColour_);
        return box;
    }

    // A label takes its natural size, so only its position is scaled.
    wxStaticText* Label(const char* text, int x, int y) {
        auto* label = new wxStaticText(panel_, wxID_ANY, text, scale_.Pos(x, y), wxDefaultSize, 0,
                                       "staticText");
        label->SetForegroundColour(labelColour_);
        return label;
    }

    wxTextCtrl* Entry(int id, int x, int y, int w, int h, long style = 0) {
        auto* entry = new wxTextCtrl(panel_, id, wxEmptyString, scale_.Pos(x, y), scale_.Size(w, h),
                                     style, wxDefaultValidator, "text");
        entry->SetBackgroundColour(kEntryColour);
        return entry;
    }

    // Read-only, borderless boxes show values the user cannot edit: status and volumes.
    wxTextCtrl* Display(const char* text, int x, int y, int w, int h) {
        return new wxTextCtrl(panel_, wxID_ANY, text, scale_.Pos(x, y), scale_.Size(w, h), kReadOnly,
                              wxDefaultValidator, "text");
    }

    wxButton* Button(int id, const wxString& text, int x, int y) {
        return new wxButton(panel_, id, text, scale_.Pos(x, y), wxDefaultSize, 0, wxDefaultValidator,
                            "button");
    }

    wxCheckBox* Check(int id, const char* text, int x, int y, bool labelColoured) {
        auto* check = new wxCheckBox(panel_, id, text, scale_.Pos(x, y), wxDefaultSize, 0,
                                     wxDefaultValidator, "check");
        if (labelColoured)
            check->SetForegroundColour(labelColour_);
        return check;
    }

    wxChoice* Choice(int id, const wxArrayString& items, int x, int y) {
        return new wxChoice(panel_, id, scale_.Pos(x, y), wxDefaultSize, items, 0, wxDefaultValidator, "choice");
    }

    // Both device lists share ID_DEVICE_LIST, so a change in either one reaches the same handler,
    // which reads both selections.
    wxListBox* List(const char* name, int x, int y, int w, int h) {
        return new wxListBox(panel_, ID_DEVICE_LIST, scale_.Pos(x, y), scale_.Size(w, h), 0, nullptr,
                             wxLB_SINGLE, wxDefaultValidator, name);
    }

private:
    wxPanel* panel_;
    LayoutScale scale_;
    // Worked out once per maker, when it is constructed.
    wxColour labelColour_ = LabelColour();
};

}  // namespace

void ClientDialog::CreateControls() {
    // Without the icon file the window keeps the toolkit's default icon.
    const wxString iconFile = platform::FindAsset("Zelm-Client.ico");
    // The icon is set only when the file exists and loads as an ICO.
    wxIcon icon;
    if (wxFileExists(iconFile) && icon.LoadFile(iconFile, wxBITMAP_TYPE_ICO))
        SetIcon(icon);

    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                        "panel");
    SetBackgroundColour(kWindowColour);
    panel->SetBackgroundColour(kWindowColour);

    ControlMaker make(panel);
    // The design size 530 by 435 is scaled and then reduced by the frame's decorations, the gap
    // between outer and client size, so that the whole outer frame comes to about the scaled
    // design size.
    SetClientSize(make.scale().Size(530, 435) - (GetSize() - GetClientSize()));

    serverBox = make.GroupBox("Server Connection", 5, 5, 505, 130);
    nicknameLabel = make.Label("Nickname:", 14, 35);
    nicknameText = make.Entry(ID_NICKNAME, 110, 30, 200, 20);
    nicknameText->SetValue("noname");
    serverLabel = make.Label("Server IP/DNS:", 15, 60);
    serverText = make.Entry(ID_SERVER, 110, 55, 200, 20);
    serverText->SetValue("Enter IP");
    statusLabel = make.Label("Connection Status:", 15, 90);
    statusText = make.Display("Not Connected", 110, 90, 200, 20);
    statusText->SetBackgroundColour(kStatusColour);
    connectButton = make.Button(ID_CONNECT, "Connect", 340, 100);
    // Clicks are bound here rather than in the event table. OnButtonClicked defers the real work
    // until the click is over.
    Bind(wxEVT_BUTTON, &ClientDialog::OnButtonClicked, this, ID_CONNECT);
    // The Connect button takes the keyboard focus, so that F1 to F3 arrive there.
    connectButton->SetFocus();

    radioBox = make.GroupBox("Radio Frequencies", 5, 155, 505, 130);
    uhfFreqLabel = make.Label("UHF Freq:", 15, 180);
    uhfFreqText = make.Entry(ID_UHF_FREQ, 70, 175, 80, 20, wxTE_PROCESS_ENTER);
    // The radio controls start disabled. ShowConnection enables them once the engine reports that
    // band's radio up.
    uhfFreqText->Disable();
    uhfChangeButton = make.Button(ID_UHF_CHANGE, "Change FRQ", 157, 173);
    Bind(wxEVT_BUTTON, &ClientDialog::OnButtonClicked, this, ID_UHF_CHANGE);
    uhfChangeButton->Disable();
    uhfVolLabel = make.Label("Vol:", 243, 180);
    uhfVolText = make.Display("0.0", 265, 175, 40, 20);
    uhfVolText->Disable();
    uhfActiveCheck = make.Check(ID_UHF_ACTIVE, "UHF Active (F1)", 320, 177, false);
    uhfActiveCheck->Disable();

    vhfFreqLabel = make.Label("VHF Freq:", 15, 220);
    vhfFreqText = make.Entry(ID_VHF_FREQ, 70, 215, 80, 20, wxTE_PROCESS_ENTER);
    vhfFreqText->Disable();
    vhfChangeButton = make.Button(ID_VHF_CHANGE, "Change FRQ", 157, 213);
    Bind(wxEVT_BUTTON, &ClientDialog::OnButtonClicked, this, ID_VHF_CHANGE);
    vhfChangeButton->Disable();
    vhfVolLabel = make.Label("Vol:", 243, 220);
    vhfVolText = make.Display("0.0", 265, 215, 40, 20);
    vhfVolText->Disable();
    vhfActiveCheck = make.Check(ID_VHF_ACTIVE, "VHF Active (F2)", 320, 217, false);
    vhfActiveCheck->Disable();
    guardActiveCheck = make.Check(ID_GUARD_ACTIVE, "GUARD Active(F3)", 320, 255, false);
    guardActiveCheck->Disable();

    // Where each radio is heard, at the end of its row.
    const wxArrayString ears(3, std::array<wxString, 3>{"Left", "Both", "Right"}.data());
    for (int radio = 0; radio < 3; ++radio) {
        // The ids run 126, 127 and 128 for UHF, VHF and GUARD. The y values 173, 213 and 253 line
        // the choices up with each radio's row.
        earChoice[radio] = make.Choice(ID_UHF_EAR + radio, ears, 440, 173 + 40 * radio);
        earChoice[radio]->SetToolTip("Where this radio is heard: left ear, both ears or right ear");
        // A mouse control: the keyboard stays with Connect, for the keys.
        earChoice[radio]->DisableFocusFromKeyboard();
        Bind(wxEVT_CHOICE, &ClientDialog::OnEarChoice, this, ID_UHF_EAR + radio);
    }
    // Runs once the choices exist, so each one shows the ear kept in the settings.
    ShowEars();

    forceLocalCheck = make.Check(ID_FORCE_LOCAL, "Force Local Control", 15, 255, true);
    agcCheck = make.Check(ID_AGC, "AGC", 130, 255, true);
    // AGC starts on, which matches agcShown's default of 1.
    agcCheck->SetValue(true);
    // Key events do not travel up to the window: bring the button's to it.
    connectButton->Bind(wxEVT_KEY_DOWN, &ClientDialog::OnKeyDown, this);
    connectButton->Bind(wxEVT_KEY_UP, &ClientDialog::OnKeyUp, this);

    soundBox = make.GroupBox("Sound Devices", 5, 295, 505, 80);
    captureLabel = make.Label("Capture:", 15, 330);
    captureList = make.List("Capture Device List", 70, 315, 130, 50);
    playbackLabel = make.Label("Playback:", 220, 330);
    playbackList = make.List("Playback Device List", 275, 315, 130, 50);
    versionLabel = make.Label("Version 1.3.6", 350, 380);
    buttonsButton = make.Button(wxID_ANY, wxString::FromUTF8("Buttons\u2026"), 15, 383);
    // The dialog is shown until the player closes it, then the focus goes back to Connect for the
    // keys.
    buttonsButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        ShowButtonsDialog(*this);
        FocusConnectButton();
    });
    intercomVolLabel = make.Label("Intercom Vol:", 197, 255);
    intercomVolText = make.Display("0.0", 265, 255, 40, 20);
    intercomVolText->Disable();
}

void ClientDialog::DestroyControls() {
    // Each pointer is cleared as its control goes, so engine updates skip it and a second Teardown
    // does nothing. The panel comes last: destroying it first would free its children and leave
    // the pointers before it dangling.
    DestroyEach(serverBox, radioBox, soundBox, nicknameText, serverText, uhfFreqText, vhfFreqText,
                uhfVolText, vhfVolText, statusText, connectButton, uhfChangeButton, vhfChangeButton,
                uhfActiveCheck, vhfActiveCheck, guardActiveCheck, forceLocalCheck, agcCheck,
                nicknameLabel, serverLabel, uhfFreqLabel, vhfFreqLabel, versionLabel, statusLabel,
                uhfVolLabel, vhfVolLabel, captureLabel, playbackLabel, captureList, playbackList,
                intercomVolText, intercomVolLabel, buttonsButton, earChoice[0], earChoice[1], earChoice[2],
                panel);
}
