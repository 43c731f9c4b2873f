/*
 * Checks the main ClientDialog on its own, with no connection. It covers the state right after
 * construction, every panel control's id, text and enabled state, the layout once shown, the
 * focus, and how event handlers write into the dialog's members. The fixture builds a hidden
 * window for each test and destroys it afterwards; tests that need real geometry or focus show it
 * first and run events for a while. Handlers are driven in one of two ways: by setting a control's
 * value, which sends the event, or by building and processing the command event by hand.
 */
#include "engine/voice_engine.h"
#include "ui/client_dialog.h"
#include "ui/control_ids.h"

#include "gui_helpers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// A freshly built main window, destroyed after the test.
class ClientDialogTest : public ::testing::Test {
protected:
    void SetUp() override { window = new ClientDialog("Zelm Client"); }
    void TearDown() override {
        // Destroy deletes a top-level window only when pending events are handled, so they are run
        // before the next test builds its own.
        window->Destroy();
        RunEventsFor(50);
    }

    void ShowAndSettle() {
        window->Show(true);
        window->Raise();
        // 400 ms of events lets the window be mapped and laid out before sizes or focus are read.
        RunEventsFor(400);
    }

    ClientDialog* window = nullptr;
};

}  // namespace

TEST_F(ClientDialogTest, BuiltHiddenWithDefaults) {
    EXPECT_FALSE(window->IsShown());
    EXPECT_EQ(window->GetTitle(), "Zelm Client");
    EXPECT_STREQ(window->loginNick, "noname");
    EXPECT_STREQ(window->loginServer, "Enter IP");
    EXPECT_STREQ(window->loginWord, "");
    EXPECT_EQ(window->serverPort, 9987);
    EXPECT_EQ(window->fuzzCount, 0);
    EXPECT_EQ(window->outsidersMode, OutsidersNormal);
    EXPECT_EQ(window->hissLevelDb, -4);
    EXPECT_EQ(window->humLevelDb, -5);
    EXPECT_EQ(window->sidetoneFlag, 1);
    EXPECT_EQ(window->agcShown, 1);
    EXPECT_TRUE(window->checkTimer.IsRunning());
    EXPECT_EQ(window->checkTimer.GetInterval(), 5000);
    EXPECT_FALSE(window->updateTimer.IsRunning());
    ASSERT_NE(window->engine, nullptr);
    EXPECT_EQ(window->engine->radioVolume[0], 1304);
    EXPECT_EQ(window->logTarget, nullptr);
}

TEST_F(ClientDialogTest, ControlsHaveTheirIdsTextsAndFirstStates) {
    struct Case {
        wxWindow* control;
        int id;
        const char* text;
        bool enabled;
    } cases[] = {
        {window->nicknameText, ID_NICKNAME, "noname", true},
        {window->serverText, ID_SERVER, "Enter IP", true},
        {window->statusText, wxID_ANY, "Not Connected", true},
        {window->connectButton, ID_CONNECT, "Connect", true},
        {window->uhfFreqText, ID_UHF_FREQ, "", false},
        {window->uhfChangeButton, ID_UHF_CHANGE, "Change FRQ", false},
        {window->uhfVolText, wxID_ANY, "0.0", false},
        {window->uhfActiveCheck, ID_UHF_ACTIVE, "UHF Active (F1)", false},
        {window->vhfFreqText, ID_VHF_FREQ, "", false},
        {window->vhfChangeButton, ID_VHF_CHANGE, "Change FRQ", false},
        {window->vhfVolText, wxID_ANY, "0.0", false},
        {window->vhfActiveCheck, ID_VHF_ACTIVE, "VHF Active (F2)", false},
        {window->guardActiveCheck, ID_GUARD_ACTIVE, "GUARD Active(F3)", false},
        {window->forceLocalCheck, ID_FORCE_LOCAL, "Force Local Control", true},
        {window->agcCheck, ID_AGC, "AGC", true},
        {window->captureList, ID_DEVICE_LIST, nullptr, true},
        {window->playbackList, ID_DEVICE_LIST, nullptr, true},
        {window->intercomVolText, wxID_ANY, "0.0", false},
        {window->earChoice[0], ID_UHF_EAR, nullptr, true},
        {window->earChoice[1], ID_UHF_EAR + 1, nullptr, true},
        {window->earChoice[2], ID_UHF_EAR + 2, nullptr, true},
        {window->serverBox, wxID_ANY, "Server Connection", true},
        {window->radioBox, wxID_ANY, "Radio Frequencies", true},
        {window->soundBox, wxID_ANY, "Sound Devices", true},
        {window->nicknameLabel, wxID_ANY, "Nickname:", true},
        {window->serverLabel, wxID_ANY, "Server IP/DNS:", true},
        {window->statusLabel, wxID_ANY, "Connection Status:", true},
        {window->uhfFreqLabel, wxID_ANY, "UHF Freq:", true},
        {window->uhfVolLabel, wxID_ANY, "Vol:", true},
        {window->vhfFreqLabel, wxID_ANY, "VHF Freq:", true},
        {window->vhfVolLabel, wxID_ANY, "Vol:", true},
        {window->captureLabel, wxID_ANY, "Capture:", true},
        {window->playbackLabel, wxID_ANY, "Playback:", true},
        {window->versionLabel, wxID_ANY, "Version 1.3.6", true},
        {window->intercomVolLabel, wxID_ANY, "Intercom Vol:", true},
        {window->buttonsButton, wxID_ANY, "Buttons\u2026", true},
    };
    // Comparing the panel's child count with the table makes a control left out of the table fail,
    // not only a wrong one in it.
    ASSERT_EQ(window->panel->GetChildren().GetCount(), std::size(cases));
    for (const Case& c : cases) {
        ASSERT_NE(c.control, nullptr);
        SCOPED_TRACE(c.control->GetName() + " " + (c.text ? c.text : ""));
        EXPECT_EQ(c.control->GetParent(), window->panel);
        // Controls made with wxID_ANY get generated ids, so only fixed ids are compared.
        if (c.id != wxID_ANY) {
            EXPECT_EQ(c.control->GetId(), c.id);
        }
        // A text control is checked by its value, not its label. A null text skips the text check
        // for the lists and choices.
        if (auto* text = dynamic_cast<wxTextCtrl*>(c.control)) {
            EXPECT_EQ(text->GetValue(), c.text);
        } else if (c.text) {
            // The label is built from the literal's UTF-8 bytes, so the ellipsis in "Buttons…"
            // compares correctly whatever the locale.
            EXPECT_EQ(c.control->GetLabel(), wxString::FromUTF8(c.text));
        }
        EXPECT_EQ(c.control->IsEnabled(), c.enabled);
    }
    EXPECT_FALSE(window->uhfActiveCheck->GetValue());
    // Every ear choice starts on "Both".
    for (wxChoice* ear : window->earChoice)
        EXPECT_EQ(ear->GetStringSelection(), "Both");
    EXPECT_FALSE(window->forceLocalCheck->GetValue());
    EXPECT_TRUE(window->agcCheck->GetValue());
    EXPECT_EQ(window->captureList->GetName(), "Capture Device List");
    EXPECT_EQ(window->playbackList->GetName(), "Playback Device List");
    EXPECT_TRUE(window->uhfVolText->HasFlag(wxTE_READONLY));
    EXPECT_TRUE(window->uhfFreqText->HasFlag(wxTE_PROCESS_ENTER));
    EXPECT_EQ(window->GetBackgroundColour(), wxColour(61, 100, 109));
    EXPECT_EQ(window->nicknameText->GetBackgroundColour(), wxColour(255, 250, 205));
    EXPECT_EQ(window->statusText->GetBackgroundColour(), wxColour(240, 240, 240));
}

// No control may cover or cut another: every pair of controls other than the
// group boxes is disjoint, each control shows its whole best size, and each
// sits inside its group box and the window.
TEST_F(ClientDialogTest, ControlsNeitherOverlapNorClip) {
    ShowAndSettle();
    std::vector<wxWindow*> controls;
    // Group boxes are left out of the pair check, since they enclose the controls that sit in
    // them.
    for (wxWindow* child : window->panel->GetChildren()) {
        if (!dynamic_cast<wxStaticBox*>(child))
            controls.push_back(child);
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const wxRect a = controls[i]->GetRect();
        EXPECT_TRUE(window->panel->GetClientRect().Contains(a)) << controls[i]->GetLabel();
        // Text controls and list boxes are exempt from the best-size check; every other control
        // must be at least as large as it asks.
        if (!dynamic_cast<wxTextCtrl*>(controls[i]) && !dynamic_cast<wxListBox*>(controls[i])) {
            EXPECT_GE(a.width, controls[i]->GetBestSize().x) << controls[i]->GetLabel();
            EXPECT_GE(a.height, controls[i]->GetBestSize().y) << controls[i]->GetLabel();
        }
        // Each pair is compared once, with j starting past i. The 33 non-box controls of the table
        // give 33·32/2 = 528 checks.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(a.Intersects(controls[j]->GetRect()))
                << controls[i]->GetLabel() << " / " << controls[j]->GetLabel();
        }
    }
    struct Group {
        wxStaticBox* box;
        std::vector<wxWindow*> members;
    } groups[] = {
        {window->serverBox,
         {window->nicknameLabel, window->nicknameText, window->serverLabel, window->serverText,
          window->statusLabel, window->statusText, window->connectButton}},
        {window->radioBox,
         {window->uhfFreqLabel, window->uhfFreqText, window->uhfChangeButton, window->uhfVolLabel,
          window->uhfVolText, window->uhfActiveCheck, window->vhfFreqLabel, window->vhfFreqText,
          window->vhfChangeButton, window->vhfVolLabel, window->vhfVolText, window->vhfActiveCheck,
          window->guardActiveCheck, window->forceLocalCheck, window->agcCheck,
          window->intercomVolLabel, window->intercomVolText, window->earChoice[0], window->earChoice[1],
          window->earChoice[2]}},
        {window->soundBox,
         {window->captureLabel, window->captureList, window->playbackLabel, window->playbackList}},
    };
    for (const Group& group : groups) {
        for (wxWindow* member : group.members) {
            // Box and member share the panel as parent, so both rectangles are in the same
            // coordinates and the member must lie wholly inside.
            EXPECT_TRUE(group.box->GetRect().Contains(member->GetRect()))
                << member->GetLabel() << " in " << group.box->GetLabel();
        }
    }
}

TEST_F(ClientDialogTest, ShownWindowGivesConnectTheFocusAndScreenshot) {
    ShowAndSettle();
    // Once shown, the Connect button must hold the keyboard focus.
    EXPECT_EQ(wxWindow::FindFocus(), window->connectButton);

    // The picture goes to ZELM_ARTIFACT_DIR, and the test fails when it cannot be saved.
    EXPECT_TRUE(SaveWindowPicture(window, ZELM_ARTIFACT_DIR, "client-window.png"));
}

TEST_F(ClientDialogTest, TypedLoginTextsFollowAndStayWithinTheirMembers) {
    // SetValue sends the text event, whose handler copies the text into loginNick.
    window->nicknameText->SetValue("Viper");
    EXPECT_STREQ(window->loginNick, "Viper");
    window->serverText->SetValue(std::string(100, 's'));
    // 100 characters typed leave 63 in loginServer.
    EXPECT_EQ(std::string(window->loginServer), std::string(63, 's'));
    // ChangeValue sends no event: the member keeps its text.
    window->nicknameText->ChangeValue("Ghost");
    EXPECT_STREQ(window->loginNick, "Viper");
}

// Each radio's ear choice places it at once and keeps it for the next start.
TEST_F(ClientDialogTest, EarChoiceSetsTheEarAndKeepsIt) {
    std::vector<std::string> kept;
    // keepSetting is replaced by a recorder of "key=value" strings, so the test sees each setting
    // to be kept without a file being written; it answers with an empty string.
    window->keepSetting = [&](const wxString& key, const wxString& value) {
        kept.push_back(std::string((key + "=" + value).utf8_str()));
        return wxString();
    };
    struct Case {
        int radio;
        int choice;
        int32_t ear;
        const char* kept;
    } cases[] = {{0, 0, EarLeft, "uhf-ear=left"}, {1, 2, EarRight, "vhf-ear=right"}, {2, 1, EarBoth, "guard-ear=both"}};
    for (const Case& c : cases) {
        // SetSelection sends no event. The matching wxEVT_CHOICE is therefore built with the
        // radio's id and position, and processed on the choice's own handler; from there the
        // command event rises to the dialog.
        window->earChoice[c.radio]->SetSelection(c.choice);
        wxCommandEvent choose(wxEVT_CHOICE, ID_UHF_EAR + c.radio);
        choose.SetInt(c.choice);
        window->earChoice[c.radio]->GetEventHandler()->ProcessEvent(choose);
        EXPECT_EQ(window->radioEar[c.radio], c.ear) << c.kept;
    }
    // One write per choice, in the order made, with the values in lower case.
    EXPECT_EQ(kept, (std::vector<std::string>{"uhf-ear=left", "vhf-ear=right", "guard-ear=both"}));
}

TEST_F(ClientDialogTest, AgcBoxSetsTheShownState) {
    // SetValue on a checkbox sends no event, so the click with state 0 goes straight to the
    // window's handler.
    window->agcCheck->SetValue(false);
    wxCommandEvent click(wxEVT_CHECKBOX, ID_AGC);
    click.SetInt(0);
    window->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(window->agcShown, 0);
}

TEST_F(ClientDialogTest, EnableRadioControlsSwitchesEachBand) {
    // Enabling UHF must leave VHF off, since each band is switched on its own.
    window->EnableUhfControls(true);
    EXPECT_TRUE(window->uhfFreqText->IsEnabled());
    EXPECT_TRUE(window->uhfActiveCheck->IsEnabled());
    EXPECT_TRUE(window->uhfVolText->IsEnabled());
    EXPECT_TRUE(window->uhfChangeButton->IsEnabled());
    EXPECT_FALSE(window->vhfFreqText->IsEnabled());
    window->EnableVhfControls(true);
    window->EnableUhfControls(false);
    EXPECT_TRUE(window->vhfChangeButton->IsEnabled());
    EXPECT_FALSE(window->uhfChangeButton->IsEnabled());
}

TEST_F(ClientDialogTest, TeardownReleasesEverythingAndMayRunTwice) {
    window->Teardown();
    EXPECT_EQ(window->panel, nullptr);
    EXPECT_EQ(window->connectButton, nullptr);
    EXPECT_EQ(window->intercomVolLabel, nullptr);
    EXPECT_EQ(window->engine, nullptr);
    EXPECT_TRUE(window->GetChildren().IsEmpty());
    // A second Teardown must be harmless.
    window->Teardown();
    // A later EnableUhfControls must not reach the released controls.
    window->EnableUhfControls(true);  // the connection may still report in: nothing is touched
}
