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
#include "voice_lib.h"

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

// "UHF", "VHF", "GRD", or "Unk" for any other index.
const char* RadioLabel(int radio);

// Who asks for a connection: a refusal is shown in a message box only to
// the player, and the simulator's tick does not repeat a refused login.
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
    void OpenDevices(const char* captureId, const char* playbackId);
    void CloseDevices();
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

    // Connections. ConnectToHost connects every radio that is not
    // connected, in order; true when all three are. A connect that would
    // exceed the server's connection limit is put off (ConnectDeferred).
    bool ConnectToHost(const char* playbackDeviceName, ConnectAsker asker = ConnectAsker::Player);
    unsigned ConnectToServer(int radio, const char* host, int port, const char* nickname);
    bool isConnectedToServer(VoiceHandlerId handlerId);
    unsigned Disconnect();
    // Library thread; `error` is the cause given with status 0.
    void SetConnectionStatus(int status, VoiceHandlerId handlerId, unsigned error = 0);
    bool AnyRadioConnected() const;
    // A connect waits for the server's connection limit.
    bool ConnectDeferred() const { return budgetWaitUntil_ >= 0; }
    // The server refused the current login for good.
    bool LoginRefused() const { return !refusedLogin_.empty() && refusedLogin_ == LoginKey(); }

    // GUI thread. Acts on connections that ended without being asked to
    // (the view's ConnectionChanged asks for it): transmit released, the
    // radio's state reset, a cue, a reconnection planned.
    void FollowConnections();
    // GUI thread, about once a second while HasWaits: runs what is due
    // (a reconnection, a connect put off) and refreshes the countdown.
    void Tick();
    bool HasWaits() const { return retryAt_ >= 0 || budgetWaitUntil_ >= 0; }
    // What the window shows of the connections.
    ConnectionPicture Picture() const;

    // Channels.
    void JoinNewChannel(const char* frequency, int radio);
    VoiceChannelId GetChannelID(const char* name, int radio);
    void createChannel(int radio, const char* name);
    bool JoinChannel(VoiceChannelId id, int radio);
    void SetChannelName(VoiceHandlerId handlerId, VoiceChannelId id, const char* name);  // library thread
    void ClearChannelName(VoiceHandlerId handlerId, VoiceChannelId id);                  // library thread
    void WipeChannelName(int radio, VoiceChannelId id);

    // Transmit, volume and mute.
    bool PushTalk(bool pressed, int radio);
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
    std::atomic<VoiceHandlerId> handler[RADIO_COUNT];  // read by library threads too
    VoiceClientId ownClientId[RADIO_COUNT];
    unsigned lastError = 0;
    char identity[IDENTITY_SIZE] = {};
    bool pushTalkPressed[RADIO_COUNT];
    std::atomic<bool> radioConnected[RADIO_COUNT];
    std::map<std::string, VoiceChannelId> channelMap[RADIO_COUNT];
    VoiceChannelId currentChannel[RADIO_COUNT];
    int32_t radioVolume[RADIO_COUNT];
    int32_t intercomLevel = VOLUME_0DB;
    VoiceHandlerId activeCaptureHandler = 0;
    std::atomic<bool> muted[RADIO_COUNT];
    bool agcOn = true;
    // The servers met before, with their certificates; tests point it elsewhere.
    KnownServers knownServers{KnownServers::DefaultPath()};
    // Each radio's connection; the library threads report into it.
    RadioLink links[RADIO_COUNT] = {{"UHF"}, {"VHF"}, {"GUARD"}};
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

    // Numbers the channel move requests; two per request.
    int joinCounter = 0;

    // How the GUI thread waits between polls; tests replace it to run the
    // 20-second and 5-second bounds without waiting.
    std::function<void(int ms)> sleep;
    // The steady clock in milliseconds and a random number in [-1, 1] for
    // the reconnection's spread; tests replace both.
    std::function<int64_t()> nowMs;
    std::function<double()> randomSpread;

    // Made at the first connect with a sidetone mode, deleted at shutdown;
    // the capture thread reads the pointer.
    std::atomic<::sidetone::Sidetone*> sidetone{nullptr};

private:
    // Connects the radios that are not connected; false on the first failure.
    bool ConnectRadios(ConnectAsker asker);
    // One refused or failed connect: says why, and plans what comes next.
    void ConnectFailed(int radio, unsigned error, ConnectAsker asker);
    // A due reconnection or put-off connect, then back on the frequencies.
    void ConnectAgain(ConnectAsker asker);
    void PlanReconnection();
    // Transmit off and the radio's channels and talkers forgotten.
    void ForgetRadio(int radio);
    void ShowConnection();
    std::string LoginKey() const;
    // The message for a server whose certificate is not the one remembered.
    std::string ServerChangedText(int radio) const;
    // After the first connection to a server: its certificate into the file.
    void RememberServer(int radio, const char* host, int port);
    // Waits for the end of a connection we stopped ourselves.
    void StopAndWait(int radio);

    // Handlers, device lists, the library and the sidetone, after the
    // connections were asked to end.
    void ReleaseLibrary();
    // Spawns a handler for the radio when it has none, and opens its devices.
    void PrepareHandler(int radio, const char* captureId, const char* playbackId);
    // Polls `done` every 10 ms, at most `polls` times; false on timeout.
    bool WaitFor(const std::function<bool()>& done, int polls);
    void LogLibraryError(const char* format, unsigned code);

    // Plays a cue unless the radio is off the air or transmitting itself.
    void PlayCue(int radio, const std::string& path, int flags);

    const ClientSettings& settings_;
    EngineView& view_;
    const simlink::Morvane4& link_;
    bool libraryStarted_ = false;

    ConnectionBudget budget_;
    bool keepConnected_ = false;   // a loss is followed by reconnection
    int retryAttempt_ = 0;
    int64_t retryAt_ = -1;         // the next automatic reconnection
    int64_t budgetWaitUntil_ = -1; // a connect put off by the connection limit
    ConnectAsker deferredAsker_ = ConnectAsker::Player;
    std::string playbackName_;     // the playback device named at the last connect
    std::string frequency_[RADIO_COUNT];  // where each radio was tuned
    std::string refusedLogin_;     // a login refused for good (not retried)
    std::string knownServersProblem_;  // why the known-servers file was refused
    bool toldNotRemembered_ = false;   // a server could not be remembered: said once
};
