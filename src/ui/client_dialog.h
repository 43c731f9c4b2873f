#pragma once
// The client's one window, and the hub that owns the engine and settings.

#include "settings/client_settings.h"
#include "settings/talk_holders.h"
#include "engine/engine_view.h"
#include "simlink/morvane4.h"
#include "simlink/sim_client.h"
#include "ui/window_sim_client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <wx/frame.h>
#include <wx/timer.h>

class CVoiceEngine;
class StickButtons;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxLog;
class wxPanel;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

class CloseRequestLog;

class ClientDialog : public wxFrame, public ClientSettings, public EngineView {
public:
    // Builds the window hidden, every setting at its default.
    explicit ClientDialog(const wxString& title);
    ~ClientDialog() override;

    // Makes "radio-log.txt" beside the executable the log target.
    void OpenLogFile();

    // Releases the log target, the controls and the engine. Safe to run twice.
    void Teardown();
    // The X server went away: what must not outlive the process is put
    // right (status word, microphone monitor, connections) without a
    // single call to the display.
    void EndWithoutDisplay();
    // The process is asked to end (`why`, a signal's name): as closing the
    // window, but never refused and without a box. What is connected is
    // disconnected first; the status word is cleared at once.
    void EndAsked(const char* why);

    // Takes F1 to F3 from the whole desktop (the "key-hook" setting).
    void InstallKeyHook();
    void RemoveKeyHook();

    // A holder of `radio`'s push-to-talk (F1 to F3, the "Active" box, a
    // bound stick button, the simulator) takes hold or lets go; the radio
    // transmits while any holds it, and its box shows whether it does.
    void HoldTalk(int radio, TalkHolder who, bool holds);
    // The "Active" boxes let go of their radios: the simulator takes
    // control and disables them.
    void DropActiveLatches();

    void EnableUhfControls(bool on);
    void EnableVhfControls(bool on);

    // What the engine shows (EngineView).
    void ShowConnection(const ConnectionPicture& picture) override;
    void ConnectionChanged() override;
    void RunConnectionTimer(bool on) override;
    void ShowRadioVolume(int radio, const char* text) override;
    void ShowIntercomVolume(const char* text) override;
    void EnableDeviceLists(bool on) override;
    void ShowErrorMessage(const char* text) override;

    // Controls; null once torn down.
    wxStaticBox *serverBox = nullptr, *radioBox = nullptr, *soundBox = nullptr;
    wxTextCtrl *nicknameText = nullptr, *serverText = nullptr;
    wxTextCtrl *uhfFreqText = nullptr, *vhfFreqText = nullptr;
    wxTextCtrl *uhfVolText = nullptr, *vhfVolText = nullptr;
    wxTextCtrl* statusText = nullptr;
    wxButton *connectButton = nullptr, *uhfChangeButton = nullptr, *vhfChangeButton = nullptr;
    wxCheckBox *uhfActiveCheck = nullptr, *vhfActiveCheck = nullptr, *guardActiveCheck = nullptr;
    wxCheckBox *forceLocalCheck = nullptr, *agcCheck = nullptr;
    wxStaticText *nicknameLabel = nullptr, *serverLabel = nullptr, *uhfFreqLabel = nullptr,
                 *vhfFreqLabel = nullptr, *versionLabel = nullptr, *statusLabel = nullptr,
                 *uhfVolLabel = nullptr, *vhfVolLabel = nullptr, *captureLabel = nullptr,
                 *playbackLabel = nullptr;
    wxListBox *captureList = nullptr, *playbackList = nullptr;
    wxPanel* panel = nullptr;
    wxTextCtrl* intercomVolText = nullptr;
    wxStaticText* intercomVolLabel = nullptr;
    wxChoice* earChoice[3] = {};  // UHF, VHF, GUARD: "Left", "Both", "Right"

    CVoiceEngine* engine = nullptr;
    // Push-to-talk on game controller buttons; null once torn down.
    StickButtons* stickButtons = nullptr;
    wxButton* buttonsButton = nullptr;  // opens the dialog that binds them
    // Writes one key of the settings file, an empty value removing it; set
    // by the application. Returns why it could not, or nothing.
    std::function<wxString(const wxString& key, const wxString& value)> keepSetting;

    wxTimer checkTimer, updateTimer;
    wxTimer connectionTimer;  // reconnection and connection-limit waits
    uint8_t agcShown = 1;  // last AGC state applied
    wxLog* logTarget = nullptr;
    std::unique_ptr<CloseRequestLog> closeRequests;  // until teardown
    // What the key hook has to say while no log file is open yet: at
    // start-up the hook comes first.
    std::vector<const char*> keyHookNotes;

    // The simulator link: its shared memory areas, and what its supervision
    // reads and changes of this window.
    simlink::Morvane4 morvane;
    simlink::SupervisedSettings simSettings{loginServer, loginWord, loginNick,
                                            agcShown,    simInControl, keyHookEnabled};
    WindowSimClient simClient{*this};

    // Event handlers.
    void OnButtonClicked(wxCommandEvent& event);  // runs ConnectButton after the click
    void ConnectButton(wxCommandEvent& event);
    void OnCheckBox(wxCommandEvent& event);
    void OnFrequencyEnter(wxCommandEvent& event);
    void OnLoginTextChanged(wxCommandEvent& event);
    void OnChangeSoundDevice(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnActiveCheckBox(wxCommandEvent& event);
    void OnMv4CheckTimer(wxTimerEvent& event);
    void OnMv4UpdateTimer(wxTimerEvent& event);
    void OnConnectionTimer(wxTimerEvent& event);
    void OnEarChoice(wxCommandEvent& event);

    // The ear choices show the settings' ears.
    void ShowEars();

private:
    void CreateControls();
    void DestroyControls();
    void FocusConnectButton();
    wxCheckBox* ActiveCheckOf(int radio) const;
    void LogKeyHookNotes();
    void LogDataFiles();

    wxDECLARE_EVENT_TABLE();
};

// The one main window of the process, set once it is built.
extern ClientDialog* mainWindow;
