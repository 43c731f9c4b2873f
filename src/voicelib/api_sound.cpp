// The C interface: sound modes and devices, sound files, and the sound
// settings of handlers.

#include <cstdlib>
#include <cstring>
#include <new>

#include "registry.h"
#include "thread_role.h"

using namespace voicelib;

namespace {

// Runs body(system) on behalf of a caller that may wait for a device.
template <class Body>
unsigned withSoundSystem(Body&& body) noexcept {
    return guarded([&]() -> unsigned {
        if (onSoundThread()) return VOICE_ERR_FROM_EVENT;
        unsigned error = VOICE_OK;
        const std::shared_ptr<SoundSystem> system = findSoundSystem(error);
        return system ? body(system) : error;
    });
}

// Runs body(connection, system) for a known handler, as above.
template <class Body>
unsigned withHandlerSound(VoiceHandlerId handler, Body&& body) noexcept {
    return withSoundSystem([&](const std::shared_ptr<SoundSystem>& system) {
        return withConnection(handler, [&](Connection& connection) { return body(connection.audio(), system); });
    });
}

void freeDevice(VoiceDevice* device) {
    if (!device) return;
    std::free(device->name);
    std::free(device->id);
    std::free(device);
}

// A device handed out: each text, and the record, released by the caller.
VoiceDevice* newDevice(const DeviceInfo& info) {
    auto* device = static_cast<VoiceDevice*>(std::calloc(1, sizeof(VoiceDevice)));
    if (!device) return nullptr;
    if (giveText(info.name, &device->name) != VOICE_OK || giveText(info.id, &device->id) != VOICE_OK) {
        freeDevice(device);
        return nullptr;
    }
    return device;
}

unsigned giveDeviceList(const std::vector<DeviceInfo>& devices, VoiceDevice*** result) {
    auto** list = static_cast<VoiceDevice**>(std::calloc(devices.size() + 1, sizeof(VoiceDevice*)));
    if (!list) return VOICE_ERR_OUT_OF_MEMORY;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        list[i] = newDevice(devices[i]);
        if (list[i]) continue;
        for (std::size_t j = 0; j < i; ++j) freeDevice(list[j]);
        std::free(list);
        return VOICE_ERR_OUT_OF_MEMORY;
    }
    *result = list;
    return VOICE_OK;
}

unsigned deviceList(const char* mode, Direction direction, VoiceDevice*** result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withSoundSystem([&](const std::shared_ptr<SoundSystem>& system) -> unsigned {
        SoundBackend* backend = nullptr;
        const unsigned found = system->backend(mode, backend);
        if (found == VOICE_ERR_NO_DEVICE) return giveDeviceList({}, result);
        if (found != VOICE_OK) return found;
        return giveDeviceList(backend->devices(direction), result);
    });
}

unsigned defaultDevice(const char* mode, Direction direction, VoiceDevice** result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withSoundSystem([&](const std::shared_ptr<SoundSystem>& system) -> unsigned {
        SoundBackend* backend = nullptr;
        const unsigned found = system->backend(mode, backend);
        if (found != VOICE_OK) return found;
        DeviceInfo info;
        const unsigned code = backend->defaultDevice(direction, info);
        if (code != VOICE_OK) return code;
        VoiceDevice* device = newDevice(info);
        if (!device) return VOICE_ERR_OUT_OF_MEMORY;
        *result = device;
        return VOICE_OK;
    });
}

unsigned defaultMode(char** result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withSoundSystem(
        [&](const std::shared_ptr<SoundSystem>& system) { return giveText(system->defaultMode(), result); });
}

}  // namespace

extern "C" {

unsigned voice_getDefaultCaptureMode(char** result) { return defaultMode(result); }
unsigned voice_getDefaultPlayBackMode(char** result) { return defaultMode(result); }

unsigned voice_getCaptureDeviceList(const char* mode, VoiceDevice*** result) {
    return deviceList(mode, Direction::Capture, result);
}
unsigned voice_getPlaybackDeviceList(const char* mode, VoiceDevice*** result) {
    return deviceList(mode, Direction::Playback, result);
}
unsigned voice_getDefaultCaptureDevice(const char* mode, VoiceDevice** result) {
    return defaultDevice(mode, Direction::Capture, result);
}
unsigned voice_getDefaultPlaybackDevice(const char* mode, VoiceDevice** result) {
    return defaultDevice(mode, Direction::Playback, result);
}

unsigned voice_openCaptureDevice(VoiceHandlerId handler, const char* mode, const char* device) {
    return withHandlerSound(handler, [&](HandlerAudio& audio, const std::shared_ptr<SoundSystem>& system) {
        return audio.openCapture(system, mode, device);
    });
}
unsigned voice_openPlaybackDevice(VoiceHandlerId handler, const char* mode, const char* device) {
    return withHandlerSound(handler, [&](HandlerAudio& audio, const std::shared_ptr<SoundSystem>& system) {
        return audio.openPlayback(system, mode, device);
    });
}
unsigned voice_closeCaptureDevice(VoiceHandlerId handler) {
    return withHandlerSound(handler, [](HandlerAudio& audio, const auto&) { return audio.closeCapture(); });
}
unsigned voice_closePlaybackDevice(VoiceHandlerId handler) {
    return withHandlerSound(handler, [](HandlerAudio& audio, const auto&) { return audio.closePlayback(); });
}
unsigned voice_activateCaptureDevice(VoiceHandlerId handler) {
    return withHandlerSound(handler, [](HandlerAudio& audio, const auto&) { return audio.activateCapture(); });
}
unsigned voice_deactivateCaptureDevice(VoiceHandlerId handler) {
    return withHandlerSound(handler, [](HandlerAudio& audio, const auto&) { return audio.deactivateCapture(); });
}

unsigned voice_playSoundFile(const char* path, int flags) {
    const bool async = (flags & VOICE_SOUND_ASYNC) != 0;
    const bool loop = (flags & VOICE_SOUND_LOOP) != 0;
    const int ears = flags & (VOICE_SOUND_LEFT | VOICE_SOUND_RIGHT);
    if (!path || (flags & ~(VOICE_SOUND_ASYNC | VOICE_SOUND_LOOP | VOICE_SOUND_LEFT | VOICE_SOUND_RIGHT)) != 0 ||
        (loop && !async) || ears == (VOICE_SOUND_LEFT | VOICE_SOUND_RIGHT)) {
        return VOICE_ERR_INVALID_ARGUMENT;
    }
    const Ear ear = ears == VOICE_SOUND_LEFT ? Ear::Left : ears == VOICE_SOUND_RIGHT ? Ear::Right : Ear::Both;
    return withSoundSystem([&](const std::shared_ptr<SoundSystem>& system) {
        return system->player().play(path, !async, loop, ear);
    });
}

unsigned voice_stopSoundFile(const char* path) {
    if (!path) return VOICE_ERR_INVALID_ARGUMENT;
    return withSoundSystem([path](const std::shared_ptr<SoundSystem>& system) -> unsigned {
        system->player().stop(std::string(path));
        return VOICE_OK;
    });
}

unsigned voice_stopSoundFiles(void) {
    return withSoundSystem([](const std::shared_ptr<SoundSystem>& system) -> unsigned {
        system->player().stop();
        return VOICE_OK;
    });
}

unsigned voice_setPreProcessorConfigValue(VoiceHandlerId handler, const char* name, const char* value) {
    if (!name || !value) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) {
        return connection.audio().setPreProcessorValue(name, value);
    });
}

unsigned voice_setPlaybackConfigValue(VoiceHandlerId handler, const char* name, const char* value) {
    if (!name || !value) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) {
        return connection.audio().setPlaybackValue(name, value);
    });
}

}  // extern "C"
