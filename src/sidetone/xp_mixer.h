#pragma once
// The microphone monitor through the sound card's mixer (ALSA): the mixer
// is the card named like the playback device; the speakers destination is
// its playback side; the microphone line is its "Mic" element, whose
// playback switch is the mute control (switch off = muted) and whose
// playback volume is the volume control. GUI thread.

#include <alsa/asoundlib.h>
#include <cstdint>
#include <string>

namespace sidetone {

struct XpMixerState {
    bool mixerFound = false;
    bool muteFound = false;
    bool volumeFound = false;
    uint32_t destinationCount = 0;
    uint32_t initialMute = 0;
    uint32_t initialVolume = 0;
    uint32_t volumeMin = 0;
    uint32_t volumeMax = 0;
};

// The control's value for volume raw (0 loudest .. 10000 quietest): raw 0
// gives max, raw 10000 min, whole numbers rounded down in between.
uint32_t XpVolumeValue(uint32_t volumeMin, uint32_t volumeMax, int32_t raw);

class XpMixer {
public:
    XpMixer() = default;
    ~XpMixer();
    XpMixer(const XpMixer&) = delete;
    XpMixer& operator=(const XpMixer&) = delete;

    bool FindXPMixer(const char* name);
    // On success mutes the monitor and applies `volume`.
    bool FindXPMicMute(int32_t volume);
    void XPSetMicMute(bool mute);
    void XPSetVolume(int32_t raw);
    bool Found() const { return state.mixerFound && state.muteFound && state.volumeFound; }
    // Puts mute and volume back as they were when the line was first found.
    void Restore();

    XpMixerState state;
    uint32_t muteValue = 0;
    uint32_t volumeValue = 0;

private:
    void CloseMixer();
    // Applies volumeValue; 0 or ALSA's negative error.
    int ApplyVolume();

    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* mic_ = nullptr;  // the microphone line, once its controls are found
    std::string mixerName_;            // of the mixer found last
    std::string savedLine_;            // the mixer and line whose state initialMute and initialVolume hold
};

}  // namespace sidetone
