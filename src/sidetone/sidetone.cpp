/*
 * Builds the local sidetone from SidetoneServices and drives it from the GUI thread. In loop mode
 * the constructor picks the endpoint controls when a sound server answers, and the ALSA mixer
 * otherwise; transmitting then unmutes that monitor. In wave mode it opens a WaveOutPlayer over
 * the service's device. FeedWaveSidetone, on the capture thread, pushes gain-scaled copies of the
 * captured samples into that player. Prepare finds the controls or passes on the output. Close
 * restores the monitor and releases everything, once.
 */
#include "sidetone/sidetone.h"

#include "platform/asset_path.h"
#include "radiofx/buffer_ops.h"
#include "radiofx/wav_reader.h"
#include "sidetone/endpoint_controls.h"
#include "sidetone/file_wave_device.h"
#include "sidetone/playback_device_names.h"
#include "sidetone/port_audio_wave_device.h"
#include "sidetone/pulse_endpoint.h"
#include "sidetone/pipewire_wave_stream.h"
#include "sidetone/pulse_wave_stream.h"
#include "sidetone/sound_server_wave_device.h"
#include "sidetone/wave_out_player.h"
#include "sidetone/xp_mixer.h"
#include "voicelib/voice_lib.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <wx/log.h>

namespace sidetone {

namespace {

// Values outside 0..10000 are pinned to the nearest end: -5 becomes 0 and 12000 becomes 10000.
int32_t ClampVolume(int32_t raw) {
    return std::clamp(raw, 0, 10000);
}

// Whether the file is a WAV file with sound in it; `why` when it is not.
bool HoldsSound(const std::string& path, std::string& why) {
    std::vector<uint8_t> bytes;
    if (!ReadSoundFile(path.c_str(), bytes, why))
        return false;
    WavPcm16 wav;
    if (ParseWav16(bytes.data(), bytes.size(), &wav) && wav.frameCount > 0)
        return true;
    why = "not a WAV file with sound in it";
    return false;
}

}  // namespace

SidetoneServices DefaultSidetoneServices(const std::string& soundMode) {
    SidetoneServices services;
    services.soundServerAnswers = PulseServerAnswers;
    services.endpointSystem = MakePulseEndpointSystem;
    services.waveDevice = [soundMode]() -> std::unique_ptr<WaveDevice> {
        // The same rule as the voice library's file sound mode.
        const char* folder = std::getenv("ZELM_AUDIO_DIR");
        std::error_code error;
        if (folder && *folder && std::filesystem::is_directory(folder, error))
            return std::make_unique<FileWaveDevice>(folder);
        // The sound server plays on the output the player chose, on the
        // same path as the radios.
        if (soundMode == kPipeWireMode)
            return std::make_unique<SoundServerWaveDevice>(OpenPipeWireWaveStream);
        // Outside the PipeWire mode, the pulse server is asked again each time the device is made,
        // and PortAudio is used when it does not answer.
        if (PulseServerAnswers())
            return std::make_unique<SoundServerWaveDevice>(OpenPulseWaveStream);
        return std::make_unique<PortAudioWaveDevice>();
    };
    services.openCircuitFile = platform::FindAsset("opencircuit.wav");
    services.endpointName = SoundServerSinkOf;
    services.mixerName = AlsaMixerOf;
    return services;
}

float SidetoneGainDb(int32_t raw) {
    // Linear from +6 dB at 0 to -40 dB at 10000: 5000 gives 6 - 23 = -17 dB.
    return 6.0f - static_cast<float>(raw) * 46.0f / 10000.0f;
}

Sidetone::Sidetone(int32_t mode, bool cue, const std::string& soundMode)
    : Sidetone(mode, cue, DefaultSidetoneServices(soundMode)) {}

Sidetone::Sidetone(int32_t mode, bool cue, SidetoneServices services)
    : mode(mode), openCircuitCue(cue), services_(std::move(services)) {
    // The path depends on soundServerAnswers alone; the mode only decides whether loop controls
    // are then made for it.
    mixerPath = services_.soundServerAnswers() ? MixerPathEndpoint : MixerPathXP;
    if (mode == SidetoneLoop && mixerPath == MixerPathXP)
        xpState = std::make_unique<XpMixer>();
    if (mode == SidetoneLoop && mixerPath == MixerPathEndpoint) {
        endpointSystem_ = services_.endpointSystem();
        endpoint = std::make_unique<EndpointControls>(*endpointSystem_);
    }
    if (mode == SidetoneWave) {
        std::unique_ptr<WaveDevice> output = services_.waveDevice();
        // A plain pointer kept before the player takes ownership, so that Prepare can pass the
        // chosen output to the device.
        waveOutput_ = output.get();
        player = std::make_unique<WaveOutPlayer>(std::move(output));
        waveReady = player->openWaveOutDevice();
    }
    if (openCircuitCue) {
        openCircuitSound = services_.openCircuitFile;
        // cueRefusal is filled only on failure, and is then prefixed with the file's path.
        openCircuitLoaded = HoldsSound(openCircuitSound, cueRefusal);
        if (!cueRefusal.empty())
            cueRefusal = openCircuitSound + ": " + cueRefusal;
    }
}

Sidetone::~Sidetone() {
    Close();
}

bool Sidetone::Prepare(const char* deviceName, uint32_t index) {
    const std::string chosen = deviceName ? deviceName : "";
    // The mixer's renaming applies when the XP mixer is in use, the endpoints' renaming otherwise;
    // an unset function or an empty name keeps the name as given.
    const auto& rename = xpState ? services_.mixerName : services_.endpointName;
    const std::string name = rename && !chosen.empty() ? rename(chosen) : chosen;
    if (name != chosen)
        wxLogMessage("PrepareSidetone: the playback device \"%s\" is \"%s\" to the %s", chosen.c_str(), name.c_str(),
                     xpState ? "mixer" : "sound server");
    if (xpState) {
        xpState->FindXPMixer(name.c_str());
        xpState->FindXPMicMute(volume);
    }
    if (endpoint)
        endpoint->SetUpEndpointControls(name.c_str(), index, volume);
    if (mode == SidetoneWave) {
        volume = ClampVolume(volume);
        // The wave output gets the name as the player chose it, not the renamed one; with no name
        // it keeps its current output.
        if (waveOutput_ && !chosen.empty())
            waveOutput_->ChooseOutput(chosen);
    }
    // A ready sidetone starts muted and with no cue, whatever state it was left in.
    if (IsReady())
        Quiet();
    return IsReady();
}

bool Sidetone::IsReady() const {
    if (mode == SidetoneWave)
        return waveReady;
    if (xpState)
        return xpState->Found();
    return endpoint && endpoint->HasControls();
}

bool Sidetone::IsWaveActive() const {
    return mode == SidetoneWave && waveReady;
}

void Sidetone::SetTransmitting(bool pressed) {
    // One cue at a time: a second radio pressed does not start a second loop.
    if (pressed && openCircuitCue && openCircuitLoaded && !cuePlaying)
        cuePlaying = voice_playSoundFile(openCircuitSound.c_str(), VOICE_SOUND_ASYNC | VOICE_SOUND_LOOP) == VOICE_OK;
    if (!pressed)
        StopCue();
    // The monitor is heard only while pressed.
    MuteMonitor(!pressed);
}

void Sidetone::Quiet() {
    SetTransmitting(false);
}

void Sidetone::Restore() {
    StopCue();
    RestoreMonitor();
}

void Sidetone::RestoreMonitor() {
    if (xpState)
        xpState->Restore();
    if (endpoint)
        endpoint->Restore();
}

void Sidetone::StopCue() {
    if (!openCircuitCue || !openCircuitLoaded)
        return;
    // Only the cue: the receiver cues and the loss cue play on.
    voice_stopSoundFile(openCircuitSound.c_str());
    cuePlaying = false;
}

void Sidetone::SetVolume(int32_t raw) {
    volume = ClampVolume(raw);
    if (xpState)
        xpState->XPSetVolume(volume);
    if (endpoint)
        endpoint->SetEndpointLevels(volume);
}

void Sidetone::FeedWaveSidetone(const short* samples, int sampleCount, int channels) {
    // Nothing is sent when the player is closed or unopened, when there are no samples, or when a
    // count is not positive.
    if (!IsWaveActive() || !samples || sampleCount <= 0 || channels <= 0)
        return;
    const float gainDb = SidetoneGainDb(volume);
    // A copy: what is sent must not depend on the sidetone's volume.
    for (int done = 0, total = sampleCount * channels; done < total;) {
        // Interleaved channels are copied as one run: 960 mono samples (20 ms) go in one piece,
        // and 9600 samples go in two pieces of 4800.
        const int count = std::min(total - done, kFeedSamples);
        std::copy(samples + done, samples + done + count, feed_);
        ApplyGainDb(feed_, count, gainDb);
        player->WriteAudio(reinterpret_cast<const char*>(feed_), count * 2);
        done += count;
    }
}

void Sidetone::Close() {
    if (closed_)
        return;
    // Set first, so the destructor's call after an explicit Close does nothing.
    closed_ = true;
    RestoreMonitor();
    xpState.reset();
    if (endpoint) {
        endpoint->Release();
        endpoint.reset();
    }
    if (player) {
        // Cleared before the player closes, so FeedWaveSidetone returns early from then on.
        waveReady = false;
        player->CloseWaveOut();
    }
    openCircuitLoaded = false;
}

void Sidetone::MuteMonitor(bool mute) {
    if (xpState)
        xpState->XPSetMicMute(mute);
    if (endpoint)
        endpoint->SetMonitorMute(mute);
}

}  // namespace sidetone
