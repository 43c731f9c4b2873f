// The C interface: library start and end, identities, texts, handlers.

#include <openssl/crypto.h>

#include <cstdlib>
#include <vector>

#include "identity.h"
#include "registry.h"
#include "thread_role.h"
#include "result_text.h"

using namespace voicelib;

extern "C" {

unsigned voice_initClientLib(const VoiceEvents* events, const void* rareEvents, int, const char*, const char*) {
    return guarded([&]() -> unsigned {
        // rareEvents must be null; the trailing arguments are not used.
        if (!events || rareEvents) return VOICE_ERR_INVALID_ARGUMENT;
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (lib.started) return VOICE_ERR_ALREADY_INITIALIZED;
        // The callbacks are copied, so the caller's struct need not outlive this call.
        lib.events = *events;
        // When ZELM_AUDIO_DIR is unset, the sound system is given an empty folder.
        const char* folder = std::getenv("ZELM_AUDIO_DIR");
        lib.sound = std::make_shared<SoundSystem>(lib.events, folder ? folder : "");
        lib.started = true;
        return VOICE_OK;
    });
}

unsigned voice_destroyClientLib(void) {
    return guarded([]() -> unsigned {
        if (onEventThread()) return VOICE_ERR_FROM_EVENT;
        std::map<VoiceHandlerId, std::shared_ptr<Connection>> handlers;
        std::shared_ptr<SoundSystem> sound;
        {
            Library& lib = library();
            std::lock_guard<std::mutex> lock(lib.mutex);
            if (!lib.started) return VOICE_ERR_NOT_INITIALIZED;
            lib.started = false;
            // Handlers and sound are taken out under the lock and stopped after it, so their last
            // events can still call into the library.
            handlers.swap(lib.handlers);
            sound.swap(lib.sound);
        }
        for (auto& entry : handlers) {
            entry.second->stopAndWait();
            entry.second->audio().closeAll();
        }
        // sound is set here, since started is set only together with lib.sound.
        sound->player().stop();
        return VOICE_OK;
    });
}

unsigned voice_createIdentity(char** result) {
    return guarded([&]() -> unsigned {
        if (!result) return VOICE_ERR_INVALID_ARGUMENT;
        std::string pem;
        if (!createIdentityPem(pem)) return VOICE_ERR_INTERNAL;
        const unsigned code = giveText(pem, result);
        // The key text is wiped after giveText, whether or not giving it out succeeded.
        OPENSSL_cleanse(pem.data(), pem.size());
        return code;
    });
}

unsigned voice_getErrorMessage(unsigned error, char** result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return guarded([&]() -> unsigned { return giveText(resultText(error), result); });
}

unsigned voice_freeMemory(void* pointer) {
    std::free(pointer);
    return VOICE_OK;
}

unsigned voice_spawnNewServerConnectionHandler(int, VoiceHandlerId* result) {
    return guarded([&]() -> unsigned {
        if (!result) return VOICE_ERR_INVALID_ARGUMENT;
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (!lib.started) return VOICE_ERR_NOT_INITIALIZED;
        // The counter advances only on success, so a failed creation does not use up an id.
        const VoiceHandlerId id = lib.nextHandler;
        auto connection = std::make_shared<Connection>(id, lib.events);
        // A connection or audio that failed to set up is dropped before being registered.
        if (!connection->valid() || !connection->audio().valid()) return VOICE_ERR_INTERNAL;
        lib.handlers.emplace(id, std::move(connection));
        ++lib.nextHandler;
        *result = id;
        return VOICE_OK;
    });
}

unsigned voice_destroyServerConnectionHandler(VoiceHandlerId handler) {
    return guarded([&]() -> unsigned {
        if (onEventThread()) return VOICE_ERR_FROM_EVENT;
        std::shared_ptr<Connection> connection;
        {
            Library& lib = library();
            std::lock_guard<std::mutex> lock(lib.mutex);
            if (!lib.started) return VOICE_ERR_NOT_INITIALIZED;
            const auto it = lib.handlers.find(handler);
            if (it == lib.handlers.end()) return VOICE_ERR_INVALID_HANDLER;
            connection = std::move(it->second);
            lib.handlers.erase(it);
        }
        // Waited for here, outside the lock, so that its last events may
        // still query the library.
        connection->stopAndWait();
        connection->audio().closeAll();
        return VOICE_OK;
    });
}

}  // extern "C"
