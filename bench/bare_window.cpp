// A bare window of the toolkit with the client's controls (three group
// boxes, eleven labels, seven text boxes, three buttons, six check boxes,
// two lists) and nothing behind them: what the idle benchmark sets the
// client's memory against.
#include <wx/wx.h>

namespace {

class BareFrame : public wxFrame {
public:
    BareFrame() : wxFrame(nullptr, wxID_ANY, "Bare Window", wxDefaultPosition, wxSize(450, 440)) {
        auto* panel = new wxPanel(this);
        for (int box = 0; box < 3; ++box)
            new wxStaticBox(panel, wxID_ANY, "Group", wxPoint(5, 5 + 150 * box), wxSize(430, 130));
        for (int label = 0; label < 11; ++label)
            new wxStaticText(panel, wxID_ANY, "Label:", wxPoint(15 + 200 * (label % 2), 35 + 30 * (label / 2)));
        for (int text = 0; text < 7; ++text)
            new wxTextCtrl(panel, wxID_ANY, "0.0", wxPoint(110, 30 + 30 * text), wxSize(80, 20),
                           text < 3 ? 0 : wxTE_READONLY);
        for (int button = 0; button < 3; ++button)
            new wxButton(panel, wxID_ANY, "Button", wxPoint(340, 100 + 40 * button));
        for (int check = 0; check < 6; ++check)
            new wxCheckBox(panel, wxID_ANY, "Check", wxPoint(200 + 120 * (check % 2), 180 + 35 * (check / 2)));
        const wxString devices[] = {"default", "file"};
        new wxListBox(panel, wxID_ANY, wxPoint(70, 330), wxSize(130, 50), 2, devices);
        new wxListBox(panel, wxID_ANY, wxPoint(275, 330), wxSize(130, 50), 2, devices);
    }
};

class BareApp : public wxApp {
public:
    bool OnInit() override {
        (new BareFrame)->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(BareApp);
