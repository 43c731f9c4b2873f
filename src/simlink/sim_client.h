#pragma once
// The client as the simulator supervision sees it: the window and its voice
// engine, behind one small interface the window implements. Every call is
// made on the GUI thread, from the supervision timers.

#include "settings/settings_rules.h"

#include <cstdint>
#include <string>

namespace simlink {

class SimClient {
public:
    virtual ~SimClient() = default;

    // Engine state, per radio 0 UHF, 1 VHF, 2 GUARD.
    virtual bool RadioConnected(int radio) = 0;
    virtual bool PushTalkPressed(int radio) = 0;
    virtual uint64_t CurrentChannel(int radio) = 0;
    virtual int32_t RadioVolume(int radio) = 0;
    virtual bool Muted(int radio) = 0;
    virtual int32_t IntercomLevel() = 0;
    // The channel id known for that name on that radio, 0 if none.
    virtual uint64_t GetChannelID(const char* name, int radio) = 0;

    // Engine actions, as the engine names them.
    virtual bool ConnectToHost() = 0;
    // The last ConnectToHost was put off by the server's connection limit;
    // it is no failure.
    virtual bool ConnectionDeferred() = 0;
    // A connect is under way, or one is planned (a reconnection, a wait for
    // the connection limit).
    virtual bool ConnectionPlanned() = 0;
    // Something is connected, connecting or planned: Disconnect has
    // something to stop.
    virtual bool ConnectionBusy() = 0;
    // Nothing to ask for now: the client is busy connecting or connected,
    // or the server refused this very login for good.
    virtual bool ConnectionOnHold() = 0;
    // The last connect failed and nothing has come up since.
    virtual bool ConnectFailedLately() = 0;
    virtual void Disconnect() = 0;
    virtual void JoinNewChannel(const char* name, int radio) = 0;
    virtual void SetRadioVolume(int radio, int32_t volume) = 0;     // stores radioVolume too
    virtual void SetIntercomVolume(int32_t volume) = 0;             // stores intercomLevel too
    virtual void MuteRadioVolume(int radio) = 0;
    virtual void UnMuteRadioVolume(int radio) = 0;
    virtual void PushTalk(bool pressed, int radio) = 0;
    // Ticks the "AGC" box to `on` and switches the engine's AGC.
    virtual void SetAGC(bool on) = 0;

    // Window.
    virtual void StartUpdateTimer() = 0;  // 50 ms, repeating
    virtual void StopUpdateTimer() = 0;
    virtual void DisableAllControls() = 0;
    virtual void EnableControlsForConnection() = 0;
    virtual void ShowSettingsInControls() = 0;  // loginServer, loginNick into their boxes
    virtual std::string ServerText() = 0;
    virtual std::string NicknameText() = 0;
    // The frequency box of radio 0 or 1 shows `name` (ChangeValue).
    virtual void ShowFrequency(int radio, const char* name) = 0;
    virtual void Set3DWorld(bool on) = 0;  // the window's in3DWorld
    virtual void ShowWindow() = 0;

    // The system-wide push-to-talk key hook.
    virtual bool KeyHookInstalled() = 0;
    virtual void RemoveKeyHook() = 0;
    virtual void InstallKeyHook() = 0;

    // One line of the diagnostic log.
    virtual void Log(const std::string& line) = 0;
};

// The window's settings that supervision reads and changes in place, and
// supervision's own memory. Made once with the window, bound to its members:
//   simlink::SupervisedSettings simSettings{loginServer, loginWord, loginNick,
//                                           agcShown, simInControl, keyHookEnabled};
struct SupervisedSettings {
    char (&loginServer)[LOGIN_TEXT_SIZE];
    char (&loginWord)[LOGIN_TEXT_SIZE];
    char (&loginNick)[LOGIN_TEXT_SIZE];
    uint8_t& agcShown;           // the last agcEnabled byte applied
    bool& simInControl;          // the simulator has taken control
    const bool& keyHookEnabled;  // the "key-hook" option was given
    // GUARD transmits because the UHF key, on 243000, pressed it; released
    // when UHF stops standing for GUARD, so GUARD is never left keyed.
    bool guardKeyedByUhf = false;
};

}  // namespace simlink
