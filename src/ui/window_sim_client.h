/*
 * Declares the SimClient implementation over the client window: the simulator supervision calls
 * these overrides to read radio and connection state, to command the voice engine and to enable,
 * fill or read the window's controls. The object holds only a reference to the dialog, so the
 * dialog must outlive it, and every call works through that dialog's engine and controls.
 */
#pragma once
// The window and its engine as the simulator supervision drives them.

#include "simlink/sim_client.h"

class ClientDialog;

class WindowSimClient : public simlink::SimClient {
public:
    // Keeps the reference only; no engine or control is touched until a method is called.
    explicit WindowSimClient(ClientDialog& window) : window_(window) {}

    bool RadioConnected(int radio) override;
    // Reports only the simulator's own hold, not whether the radio transmits.
    bool PushTalkPressed(int radio) override;
    uint64_t CurrentChannel(int radio) override;
    int32_t RadioVolume(int radio) override;
    bool Muted(int radio) override;
    int32_t IntercomLevel() override;
    uint64_t GetChannelID(const char* name, int radio) override;

    bool ConnectToHost() override;
    bool ConnectionDeferred() override;
    bool ConnectionOnHold() override;
    bool ConnectionPlanned() override;
    bool ConnectionBusy() override;
    bool ConnectFailedLately() override;
    void Disconnect() override;
    void JoinNewChannel(const char* name, int radio) override;
    void SetRadioVolume(int radio, int32_t volume) override;
    void SetIntercomVolume(int32_t volume) override;
    void MuteRadioVolume(int radio) override;
    void UnMuteRadioVolume(int radio) override;
    void PushTalk(bool pressed, int radio) override;
    void SetAGC(bool on) override;

    void StartUpdateTimer() override;
    void StopUpdateTimer() override;
    void DisableAllControls() override;
    void EnableControlsForConnection() override;
    void ShowSettingsInControls() override;
    std::string ServerText() override;
    std::string NicknameText() override;
    void ShowFrequency(int radio, const char* name) override;
    void Set3DWorld(bool on) override;
    void ShowWindow() override;

    bool KeyHookInstalled() override;
    void RemoveKeyHook() override;
    void InstallKeyHook() override;

    void Log(const std::string& line) override;

private:
    ClientDialog& window_;
};
