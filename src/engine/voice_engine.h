#pragma once
// The voice engine: the one object that serves the three radios on top of the
// voice library. It runs on the GUI thread; the library's events reach it on
// library threads (engine_events.cpp).
//
// Lock order: the voice lock guards the channel and talkers maps (and, with
// the radio sound, the tables' positions and filter state). It is held only
// around single map operations or one received block, never while calling
// into the voice library or playing a sound.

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
class wxListBox;

constexpr int RADIO_COUNT = 3;  // 0 UHF, 1 VHF, 2 GUARD
static_assert(RADIO_COUNT == FX_RADIO_COUNT, "the radio sound serves the same radios");
constexpr VoiceHandlerId NO_HANDLER = ~VoiceHandlerId(0);
constexpr int32_t VOLUME_0DB = 1304;    // on the 0 (+6 dB) .. 10000 (silent) scale
constexpr int32_t VOLUME_MUTED = 10000;
constexpr size_t IDENTITY_SIZE = 1024;

// "UHF", "VHF", "GRD", or "Unk" for any other index.
const char* RadioLabel(int radio);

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

    // Connections.
    bool ConnectToHost(const char* playbackDeviceName);
    unsigned ConnectToServer(int radio, const char* host, int port, const char* nickname);
    bool isConnectedToServer(VoiceHandlerId handlerId);
    unsigned Disconnect();
    void SetConnectionStatus(int status, VoiceHandlerId handlerId);  // library thread
    // Tells the user that the server cannot be reached.             // library thread
    void ReportNoServer(int status, unsigned error, VoiceHandlerId handlerId);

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
    VoiceDevice** playbackDevices = nullptr;
    VoiceDevice** captureDevices = nullptr;
    int defaultCaptureIndex = -1, defaultPlaybackIndex = -1;
    int selectedCaptureIndex = -1, selectedPlaybackIndex = -1;

    // The radio sound: tables, filters, reception models and the talkers of
    // each radio (client id to the tick it began talking). Under voiceLock.
    RadioFx fx;
    std::mutex voiceLock;

    // Receiver cues: a carrier comes ("mic_in.wav") and goes ("mic_out.wav").
    std::string micInSound, micOutSound;

    // Numbers the channel move requests; two per request.
    int joinCounter = 0;

    // How the GUI thread waits between polls; tests replace it to run the
    // 20-second and 5-second bounds without waiting.
    std::function<void(int ms)> sleep;

    // Made at the first connect with a sidetone mode, deleted at shutdown;
    // the capture thread reads the pointer.
    std::atomic<::sidetone::Sidetone*> sidetone{nullptr};

private:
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
};
