#pragma once
// A client that records what supervision asks of it and models just enough
// engine state to answer: connecting connects all three radios (a failed
// connect leaves UHF down and is remembered as failed), a joined channel
// becomes the radio's current one.

#include "simlink/sim_client.h"

#include <map>
#include <string>
#include <vector>

class FakeClient : public simlink::SimClient {
public:
    FakeClient();

    bool RadioConnected(int radio) override { return connected[radio]; }
    bool PushTalkPressed(int radio) override { return pushTalk[radio]; }
    uint64_t CurrentChannel(int radio) override { return channel[radio]; }
    int32_t RadioVolume(int radio) override { return volume[radio]; }
    bool Muted(int radio) override { return muted[radio]; }
    int32_t IntercomLevel() override { return intercom; }
    uint64_t GetChannelID(const char* name, int radio) override;

    bool ConnectToHost() override;
    bool ConnectionDeferred() override { return connectDeferred; }
    bool ConnectionPlanned() override { return planned; }
    bool ConnectionBusy() override { return connected[0] || connected[1] || connected[2] || planned; }
    bool ConnectionOnHold() override { return ConnectionBusy() || connectOnHold; }
    bool ConnectFailedLately() override { return connectFailed; }
    void Disconnect() override;
    void JoinNewChannel(const char* name, int radio) override;
    void SetRadioVolume(int radio, int32_t value) override;
    void SetIntercomVolume(int32_t value) override;
    void MuteRadioVolume(int radio) override;
    void UnMuteRadioVolume(int radio) override;
    void PushTalk(bool pressed, int radio) override;
    void SetAGC(bool on) override;

    void StartUpdateTimer() override { calls.push_back("StartUpdateTimer"); }
    void StopUpdateTimer() override { calls.push_back("StopUpdateTimer"); }
    void DisableAllControls() override { calls.push_back("DisableAllControls"); }
    void EnableControlsForConnection() override { calls.push_back("EnableControlsForConnection"); }
    void ShowSettingsInControls() override;
    std::string ServerText() override { return serverText; }
    std::string NicknameText() override { return nicknameText; }
    void ShowFrequency(int radio, const char* name) override;
    void Set3DWorld(bool on) override { in3DWorld = on; }
    void ShowWindow() override { calls.push_back("ShowWindow"); }

    bool KeyHookInstalled() override { return keyHook; }
    void RemoveKeyHook() override;
    void InstallKeyHook() override;

    void Log(const std::string& line) override { logs.push_back(line); }

    // Connects all three radios, each in the channel named by `frequencies`.
    void ConnectIn(const int32_t (&frequencies)[3]);

    // Engine and window state.
    bool connected[3] = {}, pushTalk[3] = {}, muted[3] = {};
    uint64_t channel[3] = {};
    int32_t volume[3] = {1304, 1304, 1304};
    int32_t intercom = 1304;
    bool connectSucceeds = true, connectDeferred = false, keyHook = false, in3DWorld = false;
    bool connectOnHold = false;  // the login was refused for good
    bool planned = false;        // a reconnection or a wait is planned
    bool connectFailed = false;  // the last connect failed
    std::string serverText, nicknameText;

    // The window's settings, as supervision sees them.
    char loginServer[LOGIN_TEXT_SIZE] = {}, loginWord[LOGIN_TEXT_SIZE] = {}, loginNick[LOGIN_TEXT_SIZE] = {};
    uint8_t agcShown = 1;
    bool simInControl = false, keyHookEnabled = false;
    simlink::SupervisedSettings settings;

    std::vector<std::string> calls;  // actions, in order: "PushTalk 1 2"
    std::vector<std::string> logs;

private:
    std::map<std::string, uint64_t> channelIds[3];  // channels known per radio
};
