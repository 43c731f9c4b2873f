#pragma once
// The local sidetone: the player hears their own microphone while
// transmitting. Mode loop switches the sound card's microphone monitor
// (through the sound server's endpoints, or ALSA's mixer where no server
// answers); mode wave plays the captured voice through the wave-out player.
// In both, the open-circuit cue loops while transmitting.
//
// Threads: everything runs on the GUI thread except IsWaveActive and
// FeedWaveSidetone, which the capture thread calls; they read only the mode,
// the player's readiness and the volume, and never allocate.

#include "settings/settings_rules.h"
#include "sidetone/endpoint_api.h"
#include "sidetone/wave_device.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sidetone {

class EndpointControls;
class WaveOutPlayer;
class XpMixer;

enum SidetoneMixerPath : int {
    MixerPathXP = 1,
    MixerPathEndpoint = 2,
};

// What the sidetone reaches the machine through; tests bring their own.
struct SidetoneServices {
    std::function<bool()> soundServerAnswers;  // chooses the endpoint path
    std::function<std::unique_ptr<EndpointSystem>()> endpointSystem;
    std::function<std::unique_ptr<WaveDevice>()> waveDevice;
    // The playback device's name as the endpoints and the mixers know it;
    // unset: the same name.
    std::function<std::string(const std::string&)> endpointName, mixerName;
    std::string openCircuitFile;
};

// The voice library's sound mode of PipeWire's own streams.
constexpr const char* kPipeWireMode = "PipeWire";

// The sound server, ALSA, the default output (or the file sound mode's
// folder from ZELM_AUDIO_DIR) and the "opencircuit.wav" asset. The wave
// sidetone takes the radios' path: PipeWire's own streams in the sound mode
// "PipeWire", else the pulse server.
SidetoneServices DefaultSidetoneServices(const std::string& soundMode);

// The sidetone's gain for volume raw (0 +6 dB .. 10000 -40 dB), unrounded.
float SidetoneGainDb(int32_t raw);

class Sidetone {
public:
    // mode: SidetoneLoop or SidetoneWave. cue: play the open-circuit cue.
    // soundMode: the voice library's sound mode the radios play in.
    Sidetone(int32_t mode, bool cue, const std::string& soundMode = "");
    Sidetone(int32_t mode, bool cue, SidetoneServices services);
    ~Sidetone();  // closes, if Close was not called
    Sidetone(const Sidetone&) = delete;
    Sidetone& operator=(const Sidetone&) = delete;

    // Finds the monitor's controls for the playback device (loop) or checks
    // the player (wave); then quiet. Returns IsReady.
    bool Prepare(const char* deviceName, uint32_t index);
    bool IsReady() const;
    bool IsWaveActive() const;
    void SetTransmitting(bool pressed);
    void SetVolume(int32_t raw);
    // Cue off, monitor muted.
    void Quiet();
    // Cue off, monitor as it was found before the client first changed it;
    // the controls stay found.
    void Restore();
    // Capture thread: plays a copy of the samples, scaled by the volume.
    void FeedWaveSidetone(const short* samples, int sampleCount, int channels);
    // Restores, and releases everything.
    void Close();

    int32_t Mode() const { return mode; }
    int MixerPath() const { return mixerPath; }
    int32_t Volume() const { return volume.load(); }
    bool CueLoaded() const { return openCircuitLoaded; }
    // Why the open-circuit cue could not be used ("" when it could, or none is wanted).
    const std::string& CueRefusal() const { return cueRefusal; }

private:
    void MuteMonitor(bool mute);
    void StopCue();
    void RestoreMonitor();

    const int32_t mode;
    int mixerPath = MixerPathXP;
    bool openCircuitCue;
    bool openCircuitLoaded = false;
    bool cuePlaying = false;
    std::string openCircuitSound;
    std::string cueRefusal;
    SidetoneServices services_;
    std::unique_ptr<XpMixer> xpState;  // loop mode on the mixer path
    std::unique_ptr<EndpointSystem> endpointSystem_;
    std::unique_ptr<EndpointControls> endpoint;  // loop mode on the endpoint path
    std::unique_ptr<WaveOutPlayer> player;       // wave mode
    WaveDevice* waveOutput_ = nullptr;           // the player's output
    std::atomic<bool> waveReady{false};
    std::atomic<int32_t> volume{0};
    bool closed_ = false;
    // The scaled copy: 100 ms of sound, so a 10 or 20 ms block goes in one piece.
    static constexpr int kFeedSamples = 4800;
    int16_t feed_[kFeedSamples];
};

}  // namespace sidetone
