#pragma once
// The client's one window, and the hub that owns the engine and settings.

#include "app/settings_rules.h"

#include <cstdint>
#include <wx/frame.h>
#include <wx/timer.h>

class CVoiceEngine;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxLog;
class wxPanel;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

class ClientDialog : public wxFrame {
public:
    // Builds the window hidden, every setting at its default.
    explicit ClientDialog(const wxString& title);
    ~ClientDialog() override;

    // Makes "radio-log.txt" beside the executable the log target.
    void OpenLogFile();

    // Releases the log target, the controls and the engine. Safe to run twice.
    void Teardown();

    void EnableUhfControls(bool on);
    void EnableVhfControls(bool on);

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

    CVoiceEngine* engine = nullptr;

    // Settings: defaults here, the user's choice from start-up on.
    int32_t outsidersMode = OutsidersNormal;
    bool loudness = false, hoppingNoise = false, noEffects = false, keyHookEnabled = false;
    bool simInControl = false;
    wxTimer checkTimer, updateTimer;
    int32_t serverPort = 9987;
    int32_t fuzzCount = 0;
    char loginServer[LOGIN_TEXT_SIZE] = {};
    char loginWord[LOGIN_TEXT_SIZE] = {};
    char loginNick[LOGIN_TEXT_SIZE] = {};
    uint8_t agcShown = 1;
    bool selfBlock = false, halfDuplex = false, in3DWorld = false;
    wxLog* logTarget = nullptr;
    int32_t sidetoneMode = SidetoneOff;
    uint32_t sidetoneIndex = 0;
    uint8_t sidetoneFlag = 1;
    int32_t hissLevelDb = -4, humLevelDb = -5;

    // Event handlers.
    void ConnectButton(wxCommandEvent& event);
    void OnCheckBox(wxCommandEvent& event);
    void OnFrequencyEnter(wxCommandEvent& event);
    void OnLoginTextChanged(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    void CreateControls();
    void DestroyControls();
    void FocusConnectButton();

    wxDECLARE_EVENT_TABLE();
};

// The one main window of the process, set once it is built.
extern ClientDialog* mainWindow;
