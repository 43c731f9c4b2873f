// The C interface: sound devices and sound settings, which come with the
// voice path. Until then every call says so and writes nothing.

#include "voice_lib.h"

extern "C" {

unsigned voice_getDefaultCaptureMode(char**) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_getDefaultPlayBackMode(char**) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_getCaptureDeviceList(const char*, VoiceDevice***) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_getPlaybackDeviceList(const char*, VoiceDevice***) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_getDefaultCaptureDevice(const char*, VoiceDevice**) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_getDefaultPlaybackDevice(const char*, VoiceDevice**) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_openCaptureDevice(VoiceHandlerId, const char*, const char*) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_openPlaybackDevice(VoiceHandlerId, const char*, const char*) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_closeCaptureDevice(VoiceHandlerId) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_closePlaybackDevice(VoiceHandlerId) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_activateCaptureDevice(VoiceHandlerId) { return VOICE_ERR_SOUND_NOT_SUPPORTED; }
unsigned voice_setPreProcessorConfigValue(VoiceHandlerId, const char*, const char*) {
    return VOICE_ERR_SOUND_NOT_SUPPORTED;
}
unsigned voice_setPlaybackConfigValue(VoiceHandlerId, const char*, const char*) {
    return VOICE_ERR_SOUND_NOT_SUPPORTED;
}

}  // extern "C"
