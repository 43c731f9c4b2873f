// Transmit, reception volume, mute and automatic gain control.
#include "settings/client_settings.h"
#include "engine/engine_view.h"
#include "engine/library_text.h"
#include "engine/voice_engine.h"
#include "engine/volume_text.h"
#include "sidetone/sidetone.h"

#include <unistd.h>
#include <wx/log.h>

// captureActive_ keeps the library from being asked twice; VOICE_OK_NO_CHANGE counts as success,
// and after a failure the flag stays false, so the next call tries again.
void CVoiceEngine::ActivateCapture(int radio) {
    if (captureActive_[radio])
        return;
    const unsigned result = voice_activateCaptureDevice(handler[radio]);
    if (result == VOICE_OK || result == VOICE_OK_NO_CHANGE)
        captureActive_[radio] = true;
    else
        wxLogMessage("Error setting active device: %u", result);
}

void CVoiceEngine::DeactivateCapture(int radio) {
    if (!captureActive_[radio])
        return;
    const unsigned result = voice_deactivateCaptureDevice(handler[radio]);
    if (result != VOICE_OK && result != VOICE_OK_NO_CHANGE)
        wxLogMessage("Error setting inactive device: %u", result);
    // The flag is cleared even when the library reports an error, so a failed deactivation is not
    // retried.
    captureActive_[radio] = false;
}

bool CVoiceEngine::AnyRadioKeyed() const {
    return pushTalkPressed[0] || pushTalkPressed[1] || pushTalkPressed[2];
}

bool CVoiceEngine::HoldTalk(int radio, TalkHolder who, bool holds) {
    holders_[radio].Set(who, holds);
    // Records this holder's state, then keys or releases the radio according to what
    // holders_[radio].Transmit() now reports.
    return PushTalk(holders_[radio].Transmit(), radio);
}

bool CVoiceEngine::PushTalk(bool pressed, int radio) {
    // A repeated press or release does nothing and logs nothing.
    if (pressed == pushTalkPressed[radio])
        return pressed;
    wxLogMessage("PushTalk: %s on radio(%d)", pressed ? "PRESS" : "RELEASE", radio);

    const VoiceHandlerId id = handler[radio];
    if (pressed)
        ActivateCapture(radio);
    unsigned result = voice_setClientSelfVariableAsInt(id, VOICE_CLIENT_INPUT_DEACTIVATED, pressed ? 0 : 1);
    std::string error;
    if (result != VOICE_OK) {
        if (ErrorText(result, error))
            wxLogMessage("Error toggling push-to-talk: %s", error.c_str());
        DeactivateCapture(radio);
        // On failure the radio ends up unkeyed with capture off, whichever way it was being
        // switched.
        pushTalkPressed[radio] = false;
        return false;
    }
    result = voice_flushClientSelfUpdates(id, nullptr);
    // Results 1 to 4 only tell that the connection is not up yet.
    if (result > VOICE_ERR_ALREADY_CONNECTED && ErrorText(result, error))
        wxLogMessage("Error flushing PushTalk updates for radio(%d) error(%u) %s", radio, result, error.c_str());
    // Only a radio that transmits records: an idle one's transmit path
    // neither copies nor gates the microphone's blocks.
    if (!pressed)
        DeactivateCapture(radio);
    // Read before the flag changes so that only the first key and the last release count. With
    // radio 0 keyed, pressing radio 1 gives wasKeyed true and still true after, so the sidetone is
    // left alone.
    const bool wasKeyed = AnyRadioKeyed();
    pushTalkPressed[radio] = pressed;
    if (pressed) {
        keyedAt_[radio] = nowMs();
        // The timer is needed while a transmit limit applies, so Tick can cut this transmission
        // off.
        view_.RunConnectionTimer(TimerWanted());
    }
    // The sidetone is on while any radio is keyed: a second key changes
    // nothing, and only the last release ends it.
    if (SidetoneReady() && AnyRadioKeyed() != wasKeyed)
        sidetone.load()->SetTransmitting(!wasKeyed);
    // In half duplex, and always in the 3D world, a radio does not hear itself.
    if (settings_.halfDuplex || settings_.in3DWorld) {
        if (pressed)
            MuteRadioVolume(radio);
        else
            UnMuteRadioVolume(radio);
    }
    // Returns the new state.
    return pushTalkPressed[radio];
}

bool CVoiceEngine::TimerWanted() const {
    return HasWaits() || AnyJoinPending() || (settings_.transmitLimitSeconds > 0 && AnyRadioKeyed());
}

void CVoiceEngine::EnforceTransmitLimit(int64_t now) {
    if (settings_.transmitLimitSeconds <= 0)
        return;
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        // A limit of 0 or less turns this off. With a limit of 30 s, a radio keyed at 1000 ms is
        // released at 31000 ms or later.
        if (!pushTalkPressed[radio] || now - keyedAt_[radio] < settings_.transmitLimitSeconds * int64_t{1000})
            continue;
        wxLogMessage("PushTalk: %s transmitted for %d s, the limit: released until pushed again", RadioLabel(radio),
                     static_cast<int>(settings_.transmitLimitSeconds));
        // A key still held (or repeating, or the simulator's flag still
        // set) does not key again until it lets go.
        holders_[radio].CutOff();
        // CutOff comes first so the holders cannot key the radio again when PushTalk releases it.
        PushTalk(false, radio);
        // The cue is played only if its file is readable, in that radio's ear.
        if (::access(transmitLimitSound.c_str(), R_OK) == 0)
            voice_playSoundFile(transmitLimitSound.c_str(), VOICE_SOUND_ASYNC | EarFlags(radio));
    }
}

bool CVoiceEngine::SetRadioEar(int radio) {
    const int32_t ear = settings_.radioEar[radio];
    const unsigned result = voice_setPlaybackConfigValue(handler[radio], "ear", EarText(ear));
    // On failure the ear is left as the library had it and false is returned.
    if (result != VOICE_OK) {
        std::string error;
        if (ErrorText(result, error))
            wxLogMessage("Error setting the ear of radio[%d]: %s", radio, error.c_str());
        return false;
    }
    wxLogMessage("SetRadioEar: %s heard in %s", RadioLabel(radio),
                 ear == EarLeft ? "the left ear" : ear == EarRight ? "the right ear" : "both ears");
    return true;
}

bool CVoiceEngine::SetRadioVolume(int radio, int32_t volume) {
    // The same text is sent to the library and shown in the box; if the library refuses it, the
    // box keeps its old text.
    const std::string text = VolumeText(volume);
    unsigned result = voice_setPlaybackConfigValue(handler[radio], "volume_modifier", text.c_str());
    if (result != VOICE_OK) {
        std::string error;
        if (ErrorText(result, error))
            wxLogMessage("Error setting playback config value on radio[%d]: %s", radio, error.c_str());
        return false;
    }
    view_.ShowRadioVolume(radio, text.c_str());
    wxLogMessage("New volume_modifier for radio[%d]: %s (raw %d)", radio, text.c_str(), volume);
    return true;
}

bool CVoiceEngine::SetIntercomVolume(int device, int32_t volume) {
    // Only device 0 updates the intercom box; the result is always true.
    if (SidetoneReady())
        sidetone.load()->SetVolume(volume);
    const std::string text = VolumeText(volume);
    if (device == 0)
        view_.ShowIntercomVolume(text.c_str());
    wxLogMessage("New Intercom volume for device[%d]: %s (raw %d)", device, text.c_str(), volume);
    return true;
}

bool CVoiceEngine::MuteRadioVolume(int radio) {
    wxLogMessage("CVoiceEngine::MuteRadioVolume muting %s", RadioLabel(radio));
    // Set before the volume call and kept whatever it returns; PlayCue's callers skip receiver
    // cues while it is set.
    muted[radio] = true;
    return SetRadioVolume(radio, VOLUME_MUTED);
}

void CVoiceEngine::UnMuteRadioVolume(int radio) {
    // Restores the stored radioVolume level, not the muted one.
    SetRadioVolume(radio, radioVolume[radio]);
    muted[radio] = false;
    wxLogMessage("CVoiceEngine::UnMuteRadioVolume un-muting %s", RadioLabel(radio));
}

void CVoiceEngine::SetAGC(bool on) {
    // Stored even when no radio has a handler; radios without one are skipped, and a failure on
    // one radio does not stop the others.
    agcOn = on;
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (handler[radio] == NO_HANDLER)
            continue;
        unsigned result = voice_setPreProcessorConfigValue(handler[radio], "agc", on ? "true" : "false");
        if (result != VOICE_OK)
            wxLogMessage("Error setting AGC: %u", result);
    }
}

void CVoiceEngine::PrepareSidetone(const char* playbackDeviceName) {
    // The object is created on the first call only; later calls prepare the same object again for
    // the new playback device. A null playbackMode is passed as an empty string.
    if (!sidetone.load()) {
        sidetone = new ::sidetone::Sidetone(settings_.sidetoneMode, settings_.sidetoneFlag != 0,
                                            playbackMode ? playbackMode : "");
        if (!sidetone.load()->CueRefusal().empty())
            wxLogMessage("PrepareSidetone: open-circuit cue refused, none plays: %s",
                         sidetone.load()->CueRefusal().c_str());
    }
    sidetone.load()->Prepare(playbackDeviceName, settings_.sidetoneIndex);
    // The intercom level is applied only if Prepare left the sidetone ready.
    if (SidetoneReady())
        sidetone.load()->SetVolume(intercomLevel);
}

bool CVoiceEngine::SidetoneReady() const {
    const ::sidetone::Sidetone* current = sidetone.load();
    return settings_.sidetoneMode != SidetoneOff && current && current->IsReady();
}

void CVoiceEngine::ProcessCapturedVoice(short* samples, int sampleCount, int channels) {
    ::sidetone::Sidetone* current = sidetone.load();
    if (settings_.sidetoneMode != SidetoneOff && current && current->IsWaveActive())
        current->FeedWaveSidetone(samples, sampleCount, channels);
}
