/*
 * Finds an ALSA card by name, keeps its mixer open, and takes on it the first element named like a
 * microphone, whose playback switch and volume serve as the monitor's mute and level. FindXPMixer
 * must succeed before FindXPMicMute can search. Until all three found flags are set, XPSetMicMute
 * does nothing and ApplyVolume returns -ENODEV. The first values read for a line are kept for
 * Restore. CloseMixer runs on each new card search and in the destructor, and drops the mixer
 * together with the element handle taken from it.
 */
#include "sidetone/xp_mixer.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <wx/log.h>

namespace sidetone {

namespace {

// A card's mixer has two destinations: its playback side (the speakers)
// and its capture side.
constexpr uint32_t kPlaybackDestination = 0;
const char* const kDestinationNames[] = {"Playback", "Capture"};

// Opens card N's mixer through its "hw:N" device, with simple elements registered and loaded. If
// any step fails, the partly built mixer is closed and null is returned, so the caller only ever
// owns a loaded mixer.
snd_mixer_t* OpenCardMixer(int card) {
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0)
        return nullptr;
    const std::string device = "hw:" + std::to_string(card);
    if (snd_mixer_attach(mixer, device.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return mixer;
}

// The card's microphone line: its first element named like a microphone,
// with its position among the elements.
snd_mixer_elem_t* FindMicrophoneLine(snd_mixer_t* mixer, unsigned long& position) {
    position = 0;
    // position counts each element passed, so it holds the found element's index in mixer order.
    // With no match it ends at the element count.
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer); elem; elem = snd_mixer_elem_next(elem), ++position) {
        if (std::strstr(snd_mixer_selem_get_name(elem), "Mic"))
            return elem;
    }
    return nullptr;
}

}  // namespace

// For example, min 0, max 31 and raw 5000 give 0 + 31 * 5000 / 10000 = 15, with 15.5 rounded down.
uint32_t XpVolumeValue(uint32_t volumeMin, uint32_t volumeMax, int32_t raw) {
    // 64 bits: wide ALSA ranges times 10000 do not fit in 32.
    return static_cast<uint32_t>(volumeMin + uint64_t(volumeMax - volumeMin) * uint64_t(10000 - raw) / 10000);
}

XpMixer::~XpMixer() {
    CloseMixer();
}

bool XpMixer::FindXPMixer(const char* name) {
    CloseMixer();
    state.mixerFound = false;
    // snd_card_next steps from -1 through each card index and sets -1 after the last card, which
    // ends the loop.
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
        snd_mixer_t* mixer = OpenCardMixer(card);
        char* cardName = nullptr;
        if (!mixer)
            continue;
        // A card whose name cannot be read is skipped, and its mixer is closed below.
        if (snd_card_get_name(card, &cardName) == 0) {
            wxLogMessage("FindXPMixer : Found a mixer called: >%s<", cardName);
            const bool match = std::strcmp(cardName, name) == 0;
            std::free(cardName);
            // The first card whose name matches exactly is kept in mixer_, and the break skips the
            // close below.
            if (match) {
                mixer_ = mixer;
                mixerName_ = name;
                state.destinationCount = 2;
                state.mixerFound = true;
                break;
            }
        }
        snd_mixer_close(mixer);  // mixers that are not kept are not left open
    }
    return state.mixerFound;
}

bool XpMixer::FindXPMicMute(int32_t volume) {
    // The flags and mic_ are cleared first, so a failed search leaves Found() false.
    state.muteFound = state.volumeFound = false;
    mic_ = nullptr;
    if (!state.mixerFound)
        return false;
    // Only the playback destination gets past the continue, and every path through its body ends
    // in break, so at most one line is examined.
    for (uint32_t d = state.destinationCount; d-- > 0;) {
        if (d != kPlaybackDestination)
            continue;
        wxLogMessage("FindXPMicMute : Output Destination #%lu = %s", static_cast<unsigned long>(d),
                     kDestinationNames[d]);
        unsigned long line = 0;
        snd_mixer_elem_t* mic = FindMicrophoneLine(mixer_, line);
        // A microphone without playback controls feeds only the capture side.
        if (!mic || !(snd_mixer_selem_has_playback_switch(mic) || snd_mixer_selem_has_playback_volume(mic)))
            break;
        const char* micName = snd_mixer_selem_get_name(mic);
        wxLogMessage("FindXPMicMute : has a mic monitor device, line #%lu = %s", line, micName);
        const std::string prefix = micName;
        // The state is saved once per line: a later search finds what the
        // client itself left there.
        const std::string lineName = mixerName_ + ": " + prefix;
        const bool save = savedLine_ != lineName;
        if (snd_mixer_selem_has_playback_switch(mic)) {
            int on = 0;
            if (snd_mixer_selem_get_playback_switch(mic, SND_MIXER_SCHN_FRONT_LEFT, &on) == 0) {
                // An "on" switch lets sound through, so on gives muteValue 0 and off gives 1.
                muteValue = on ? 0 : 1;
                wxLogMessage("FindXPMicMute : mute control \"%s\" found, mute status %lu",
                             (prefix + " Playback Switch").c_str(), static_cast<unsigned long>(muteValue));
                if (save)
                    state.initialMute = muteValue;
                state.muteFound = true;
            }
        }
        if (snd_mixer_selem_has_playback_volume(mic)) {
            long value = 0, low = 0, high = 0;
            if (snd_mixer_selem_get_playback_volume(mic, SND_MIXER_SCHN_FRONT_LEFT, &value) == 0 &&
                snd_mixer_selem_get_playback_volume_range(mic, &low, &high) == 0) {
                volumeValue = static_cast<uint32_t>(value);
                wxLogMessage("FindXPMicMute : volume control \"%s\" found, volume value %lu",
                             (prefix + " Playback Volume").c_str(), static_cast<unsigned long>(volumeValue));
                if (save)
                    state.initialVolume = volumeValue;
                state.volumeMin = static_cast<uint32_t>(low);
                state.volumeMax = static_cast<uint32_t>(high);
                state.volumeFound = true;
            }
        }
        if (snd_mixer_selem_has_capture_switch(mic))
            wxLogMessage("FindXPMicMute : Found some type of control named \"%s\"",
                         (prefix + " Capture Switch").c_str());
        if (snd_mixer_selem_has_capture_volume(mic))
            wxLogMessage("FindXPMicMute : Found some type of control named \"%s\"",
                         (prefix + " Capture Volume").c_str());
        mic_ = mic;
        // The line is recorded only when both controls were read, so a partial find is saved again
        // on the next search.
        if (state.muteFound && state.volumeFound)
            savedLine_ = lineName;
        break;
    }
    if (Found()) {
        XPSetMicMute(true);
        XPSetVolume(volume);
    } else {
        wxLogMessage("FindXPMicMute : no valid mute controls found");
        muteValue = volumeValue = 0;
        mic_ = nullptr;
    }
    return Found();
}

void XpMixer::XPSetMicMute(bool mute) {
    if (!Found())
        return;
    muteValue = mute ? 1 : 0;
    // muteValue changes even when ALSA refuses the switch; only a successful set is logged.
    if (snd_mixer_selem_set_playback_switch_all(mic_, mute ? 0 : 1) == 0)
        wxLogMessage("XPSetMicMute : mute status now %lu", static_cast<unsigned long>(muteValue));
}

void XpMixer::XPSetVolume(int32_t raw) {
    volumeValue = XpVolumeValue(state.volumeMin, state.volumeMax, raw);
    const int error = ApplyVolume();
    if (error != 0)
        wxLogMessage("XPSetVolume : failed to set volume to level %d, error (%d)", raw, error);
}

void XpMixer::Restore() {
    XPSetMicMute(state.initialMute != 0);
    if (state.mixerFound) {
        // The saved value skips XpVolumeValue, since initialVolume already holds the control's own
        // value.
        volumeValue = state.initialVolume;
        ApplyVolume();
    }
}

void XpMixer::CloseMixer() {
    if (mixer_)
        snd_mixer_close(mixer_);
    mixer_ = nullptr;
    mic_ = nullptr;
}

int XpMixer::ApplyVolume() {
    if (!mic_ || !state.volumeFound)
        return -ENODEV;
    return snd_mixer_selem_set_playback_volume_all(mic_, static_cast<long>(volumeValue));
}

}  // namespace sidetone
