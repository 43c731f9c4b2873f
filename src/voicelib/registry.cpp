/*
 * Reads and hands out the process-wide library state for the C interface. Each lookup takes the
 * mutex, checks started first and returns a shared_ptr that keeps its object alive after the lock
 * is released.
 */
#include "registry.h"

#include <cstdlib>
#include <cstring>

namespace voicelib {

Library& library() {
    // A function-local static is built on first use, and C++11 makes that construction
    // thread-safe.
    static Library instance;
    return instance;
}

std::shared_ptr<Connection> findConnection(VoiceHandlerId handler, unsigned& error) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.started) {
        error = VOICE_ERR_NOT_INITIALIZED;
        return nullptr;
    }
    const auto it = lib.handlers.find(handler);
    if (it == lib.handlers.end()) {
        error = VOICE_ERR_INVALID_HANDLER;
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<SoundSystem> findSoundSystem(unsigned& error) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.started) {
        error = VOICE_ERR_NOT_INITIALIZED;
        return nullptr;
    }
    return lib.sound;
}

unsigned giveText(const std::string& text, char** result) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return VOICE_ERR_OUT_OF_MEMORY;
    // size()+1 bytes carry the terminating NUL; when malloc fails, *result is left untouched.
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *result = copy;
    return VOICE_OK;
}

}  // namespace voicelib
