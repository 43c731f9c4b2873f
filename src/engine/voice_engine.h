#pragma once
// The voice engine: the one object that serves the three radios on top of the
// voice library. It runs on the GUI thread; the library's events reach it on
// library threads (engine_events.cpp).
//
// Lock order: the voice lock guards the channel and talkers maps (and, with
// the radio sound, the tables' positions and filter state). It is held only
// around single map operations or one received block, never while calling
// into the voice library or playing a sound.

#include "engine/connection_budget.h"
#include "engine/known_servers.h"
#include "engine/radio_link.h"
#include "radiofx/radio_fx.h"
#include "settings/radio_names.h"
#include "settings/talk_holders.h"
#include "voicelib/voice_lib.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct ClientSettings;
namespace simlink {
class Morvane4;
}
namespace sidetone {
class Sidetone;
}
class EngineView;
struct ConnectionPicture;
class wxListBox;

constexpr int RADIO_COUNT = 3;  // 0 UHF, 1 VHF, 2 GUARD
static_assert(RADIO_COUNT == FX_RADIO_COUNT, "the radio sound serves the same radios");
constexpr VoiceHandlerId NO_HANDLER = ~VoiceHandlerId(0);
constexpr int32_t VOLUME_0DB = 1304;    // on the 0 (+6 dB) .. 10000 (silent) scale
constexpr int32_t VOLUME_MUTED = 10000;
constexpr size_t IDENTITY_SIZE = 1024;

// Who asks for a connection: a refusal is shown in a message box only to
// the player, and the simulator's tick does not repeat a refused login.
// The simulator's wish stands until it lets go: its failed connects are
// retried on the same back-off as a lost connection.
enum class ConnectAsker { Player, Simulator, Reconnection };

class CVoiceEngine {
public:
    // Starts the voice library, makes the identity and opens the default
    // devices. `settings` and `view` must outlive the engine.
    // `link` gives the simulator's data on the other players.
    CVoiceEngine(const ClientSettings& settings, EngineView& view, const simlink::Morvane4& link);
    ~CVoiceEngine();
    CVoiceEngine(const CVoiceEngine&) = delete;
    CVoiceEngine& operator=(const CVoiceEngine&) = delete;

    // Set up and devices.
    void ResetRadioState();
    unsigned InitAudioAndIdentity();
    // The mode's devices and its defaults, as the library lists them now.
    void ListDevices();
    // Opens the devices of every radio; null is the default device. The
    // choice is remembered for every handler made later.
    void OpenDevices(const char* captureId, const char* playbackId);
    void CloseDevices();
    // Plays and records in the library's sound mode of that name instead of
    // its default one, on the mode's default devices, before any connect;
    // false, with nothing changed, when the library does not offer it.
    bool UseSoundMode(const char* mode);
    // The device of that exact name (the last one if several share it), or
    // null; `index` is its position or -1.
    const char* FindCaptureDevice(const char* name, int& index) const;
    const char* FindPlaybackDevice(const char* name, int& index) const;
    const VoiceDevice* CaptureDevice(int index) const;
    const VoiceDevice* PlaybackDevice(int index) const;
    void FillCaptureDeviceList(wxListBox* box) const;
    void FillPlaybackDeviceList(wxListBox* box) const;
    void ShutdownEngine();
    // The process is ending without its window (the X server went away):
    // the player's mixer is put back, every connection told it ends and the
    // library stopped, with nothing shown and nothing waited for beyond the
    // library's own stop.
    void EndWithoutWindow();

    // Connections, GUI thread; nothing here waits for the network.
    // ConnectToHost states the wish to be connected with the current login:
    // it starts connecting the radios that are not connected, one after
    // another as each comes up (FollowConnections), and returns at once.
    // False when nothing was started: a login the simulator had refused for
    // good, or a connect that failed to start. A connect that would exceed
    // the server's connection limit is put off (ConnectDeferred).
    bool ConnectToHost(const char* playbackDeviceName, ConnectAsker asker = ConnectAsker::Player);
    bool isConnectedToServer(VoiceHandlerId handlerId);
    // The wish to be disconnected: stops every radio and cancels whatever
    // was planned (a connect under way, a reconnection, a wait).
    unsigned Disconnect();
    // Library thread; `connection` is the library's number of the connection
    // the status is of, and `error` the cause given with status 0.
    void SetConnectionStatus(int status, VoiceHandlerId handlerId, unsigned connection, unsigned error = 0);
    bool RadioConnected(int radio) const { return links[radio].State() == LinkState::Established; }
    bool AnyRadioConnected() const;
    // Something is connected, connecting or planned: Disconnect has
    // something to stop.
    bool ConnectionBusy() const { return AnyRadioConnected() || HasWaits(); }
    // A connect waits for the server's connection limit.
    bool ConnectDeferred() const { return budgetWaitUntil_ >= 0; }
    // The server refused the current login for good.
    bool LoginRefused() const { return !refusedLogin_.empty() && refusedLogin_ == LoginKey(); }
    // The last connect failed and nothing has come up since.
    bool ConnectFailedLately() const { return connectFailed_; }

    // GUI thread, soon after any connection event (the view's
    // ConnectionChanged asks for it): a connection that ended without being
    // asked to is followed (transmit released, the radio's state reset, a
    // cue, a reconnection planned), and the connect under way moves on.
    void FollowConnections();
    // GUI thread, about once a second while HasWaits: runs what is due
    // (a reconnection, a connect put off, a connect that took too long) and
    // refreshes the countdown.
    void Tick();
    bool HasWaits() const { return retryAt_ >= 0 || budgetWaitUntil_ >= 0 || connecting_ >= 0; }
    // What the window shows of the connections.
    ConnectionPicture Picture() const;
    // The sound server went away (false) or came back; any thread. The
    // window and the log say so through FollowConnections.
    void SoundStatusChanged(bool working);
    // Sound can be heard: the sound server is there and the radios'
    // playback devices opened.
    bool SoundWorks() const;

    // Channels.
    // Tunes the radio; a channel that must be created first is followed
    // through its announcement and our move into it (FollowJoins), not
    // waited for.
    void JoinNewChannel(const char* frequency, int radio);
    VoiceChannelId GetChannelID(const char* name, int radio);
    void createChannel(int radio, const char* name);
    bool JoinChannel(VoiceChannelId id, int radio);
    void SetChannelName(VoiceHandlerId handlerId, VoiceChannelId id, const char* name);  // library thread
    void ClearChannelName(VoiceHandlerId handlerId, VoiceChannelId id);                  // library thread
    void WipeChannelName(int radio, VoiceChannelId id);
    // A client moved to `channel` (library thread): our own move into the
    // channel a join settles in ends the join.
    void ClientMoved(VoiceHandlerId handlerId, VoiceClientId client, VoiceChannelId channel);

    // Transmit, volume and mute.
    // The one path of every push-to-talk holder (keys, boxes, stick buttons,
    // the simulator): `who` takes hold of `radio` or lets go, and the radio
    // transmits while any holder holds it. A transmission held past the
    // transmit limit is released by Tick; its holders must let go and press
    // again. Returns pushTalkPressed afterwards.
    bool HoldTalk(int radio, TalkHolder who, bool holds);
    // `who` holds `radio`, or still holds what the limit released.
    bool Holds(int radio, TalkHolder who) const { return holders_[radio].Holds(who); }
    // Switches transmit itself, whoever holds: presses and releases that
    // do not change it send nothing.
    bool PushTalk(bool pressed, int radio);
    bool AnyRadioKeyed() const;
    // Hands the radio's ear (from the settings) to its handler; GUI thread.
    bool SetRadioEar(int radio);
    bool SetRadioVolume(int radio, int32_t volume);
    bool SetIntercomVolume(int device, int32_t volume);
    bool MuteRadioVolume(int radio);
    void UnMuteRadioVolume(int radio);
    void SetAGC(bool on);

    // Sidetone (GUI thread, except ProcessCapturedVoice).
    // Makes the sidetone at the first connect and prepares it at each one.
    void PrepareSidetone(const char* playbackDeviceName);
    // A sidetone mode is set and the sidetone is ready.
    bool SidetoneReady() const;
    // Captured voice that is going to be sent; capture thread.
    void ProcessCapturedVoice(short* samples, int sampleCount, int channels);

    // Radio sound (library threads unless noted).
    // The hum and hiss tables from the settings' levels; GUI thread.
    void BuildHumAndHiss();
    // The talker's signal strength, 0 (full) to -40 dB (not heard).
    int32_t CalculateAttenuation(VoiceHandlerId handlerId, VoiceClientId clientId);
    // Turns a received block into radio voice while the player flies.
    void ProcessPlaybackVoice(VoiceHandlerId handlerId, VoiceClientId clientId, short* samples, int count);
    // Keeps the talkers up to date and plays the receiver cues.
    void ProcessTalkStatus(VoiceHandlerId handlerId, int status, int isReceivedWhisper, VoiceClientId clientId);
    void PlayTalkStartCue(int radio);
    void PlayTalkEndCue(int radio);
    bool IsSimulatorActive() const;

    // The radio whose handler this is, or -1.
    int RadioOfHandler(VoiceHandlerId handlerId) const;

    // The password is this prefix followed by the code word; a setting.
    std::string serverPasswordPrefix = "Zelm-Radio-Net-1";

    char* captureMode = nullptr;
    char* playbackMode = nullptr;
    // Made with the engine and kept to its end: a handler is never
    // forgotten, so its devices are never left open behind it.
    std::atomic<VoiceHandlerId> handler[RADIO_COUNT];  // read by library threads too
    std::atomic<VoiceClientId> ownClientId[RADIO_COUNT];  // read by library threads too
    unsigned lastError = 0;
    char identity[IDENTITY_SIZE] = {};
    bool pushTalkPressed[RADIO_COUNT];
    std::map<std::string, VoiceChannelId> channelMap[RADIO_COUNT];
    VoiceChannelId currentChannel[RADIO_COUNT];
    int32_t radioVolume[RADIO_COUNT];
    int32_t intercomLevel = VOLUME_0DB;
    std::atomic<bool> muted[RADIO_COUNT];
    bool agcOn = true;
    // The servers met before, with their certificates; tests point it elsewhere.
    KnownServers knownServers{KnownServers::DefaultPath()};
    // Each radio's connection; the library threads report into it.
    RadioLink links[RADIO_COUNT] = {{RadioName(0)}, {RadioName(1)}, {RadioName(2)}};
    VoiceDevice** playbackDevices = nullptr;
    VoiceDevice** captureDevices = nullptr;
    int defaultCaptureIndex = -1, defaultPlaybackIndex = -1;
    int selectedCaptureIndex = -1, selectedPlaybackIndex = -1;

    // The radio sound: tables, filters, reception models and the talkers of
    // each radio (client id to the tick it began talking). Under voiceLock.
    RadioFx fx;
    std::mutex voiceLock;

    // Receiver cues: a carrier comes ("mic_in.wav") and goes ("mic_out.wav");
    // and the cue of a lost connection.
    std::string micInSound, micOutSound, linkLostSound;
    // A transmission was released by the transmit limit.
    std::string transmitLimitSound;

    // Numbers the channel move requests; two per request.
    int joinCounter = 0;

    // The steady clock in milliseconds and a random number in [-1, 1] for
    // the reconnection's spread; tests replace both.
    std::function<int64_t()> nowMs;
    std::function<double()> randomSpread;

    // Made at the first connect with a sidetone mode, deleted at shutdown;
    // the capture thread reads the pointer.
    std::atomic<::sidetone::Sidetone*> sidetone{nullptr};

private:
    // Starts the next radio that is not connected; when all are, the
    // connection is complete. False when a connect failed to start.
    bool ConnectNextRadio();
    bool StartRadio(int radio);
    // A radio came up: its login finished, and back on its frequency.
    void RadioUp(int radio);
    void ConnectionComplete();
    // The radio being connected has come up or ended.
    void FollowConnect();
    void FollowLosses();
    // The sound server went or came back: the window and the log say so.
    void FollowSound();
    // One refused or failed connect: says why, and plans what comes next.
    void ConnectFailed(int radio, unsigned error);
    // After a failure or a loss: the next attempt, when one is wanted and
    // waiting can help.
    void PlanReconnection(bool heals);
    // Transmit off and the radio's channels and talkers forgotten.
    void ForgetRadio(int radio);
    void ShowConnection();
    std::string LoginKey() const;
    // The message for a server whose certificate is not the one remembered.
    std::string ServerChangedText(int radio) const;
    // After the first connection to a server: its certificate into the file.
    void RememberServer(int radio, const char* host, int port);
    // Asks the library to stop a connection; its end comes as an event.
    // False when the library refused the stop.
    bool StopRadio(int radio);
    // Joins that moved on (an announcement, a move) or ran out of time.
    void FollowJoins();
    void FollowJoin(int radio);
    bool AnyJoinPending() const;

    // Handlers, device lists, the library and the sidetone, after the
    // connections were asked to end.
    void ReleaseLibrary();
    // The radio's transmit path records from its capture device, or stops.
    void ActivateCapture(int radio);
    void DeactivateCapture(int radio);
    // Spawns a handler for the radio when it has none, and opens the
    // chosen devices.
    void PrepareHandler(int radio);
    // The sidetone follows the playback device the radios now play on
    // (null: the default), and a reconnection names it.
    void FollowPlaybackDevice(const char* playbackId);
    void LogLibraryError(const char* format, unsigned code);

    // Plays a cue unless the radio is off the air or transmitting itself.
    void PlayCue(int radio, const std::string& path, int flags);
    // The flags that place a radio's cue in its ear.
    int EarFlags(int radio) const;
    // Releases the transmissions held past the transmit limit.
    void EnforceTransmitLimit(int64_t now);
    // The connection timer is needed: a wait, or a transmission to time.
    bool TimerWanted() const;

    // The attenuation last logged per radio and talker (client id and dB in
    // one word; talkers share a slot only by chance, which costs a line).
    static constexpr int kAttenuationSlots = 64;
    std::atomic<uint32_t> attenuationLogged_[RADIO_COUNT][kAttenuationSlots] = {};

    const ClientSettings& settings_;
    EngineView& view_;
    const simlink::Morvane4& link_;
    bool libraryStarted_ = false;

    ConnectionBudget budget_;
    // The devices the player chose, by id ("" for the default).
    std::string captureId_, playbackId_;
    ConnectAsker asker_ = ConnectAsker::Player;  // who asked for the connect under way
    bool simulatorWish_ = false;   // the simulator wants the radios connected
    int connecting_ = -1;          // the radio being connected, or -1
    bool waitingForStop_ = false;  // that radio's connect waits for its last connection's end
    int64_t connectDeadline_ = -1; // when that connect is given up
    bool restoring_ = false;       // the connect brings lost radios back: volumes too
    bool connectFailed_ = false;
    bool keepConnected_ = false;   // a loss is followed by reconnection
    int retryAttempt_ = 0;
    int64_t retryAt_ = -1;         // the next automatic reconnection
    int64_t budgetWaitUntil_ = -1; // a connect put off by the connection limit
    std::string playbackName_;     // the playback device named at the last connect
    std::string frequency_[RADIO_COUNT];  // where each radio was tuned
    std::string refusedLogin_;     // a login refused for good (not retried)
    std::atomic<bool> soundServerUp_{true};  // as the library last said
    bool playbackOpen_[RADIO_COUNT] = {};    // each radio's playback device opened
    int64_t keyedAt_[RADIO_COUNT] = {};      // when each transmission began
    TalkHolders holders_[RADIO_COUNT];       // who holds each radio's transmission
    bool captureActive_[RADIO_COUNT] = {};   // each radio's transmit path records
    bool soundShown_ = true;                 // what the log last said of SoundWorks; GUI thread
    std::string knownServersProblem_;  // why the known-servers file was refused
    bool toldNotRemembered_ = false;   // a server could not be remembered: said once
};
