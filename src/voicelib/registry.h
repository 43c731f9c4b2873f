#pragma once
// The library's process-wide state behind the C interface: the event record
// and the server connection handlers.

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "connection.h"
#include "sound_system.h"
#include "voice_lib.h"

namespace voicelib {

struct Library {
    std::mutex mutex;  // guards the members below, never held while waiting for a thread
    bool started = false;
    VoiceEvents events{};
    std::map<VoiceHandlerId, std::shared_ptr<Connection>> handlers;
    // Shared with the handlers that have a device open, which keep it
    // until they close it.
    std::shared_ptr<SoundSystem> sound;
    VoiceHandlerId nextHandler = 1;
};

Library& library();

// The handler's connection; error says why there is none.
std::shared_ptr<Connection> findConnection(VoiceHandlerId handler, unsigned& error);

// The sound system of the started library; error says why there is none.
std::shared_ptr<SoundSystem> findSoundSystem(unsigned& error);

// Hands a copy of text to the caller (released with voice_freeMemory).
unsigned giveText(const std::string& text, char** result);

// Runs body, turning exceptions into result codes: none may cross the C
// interface.
template <class Body>
unsigned guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VOICE_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return VOICE_ERR_INTERNAL;
    }
}

// Runs body(connection) for a known handler.
template <class Body>
unsigned withConnection(VoiceHandlerId handler, Body&& body) noexcept {
    return guarded([&] {
        unsigned error = VOICE_OK;
        const std::shared_ptr<Connection> connection = findConnection(handler, error);
        return connection ? body(*connection) : error;
    });
}

}  // namespace voicelib
