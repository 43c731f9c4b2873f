#pragma once
// Texts handed out by the voice library, released once used.

#include "voicelib/voice_lib.h"

#include <string>

// Owns one library text and releases it when it goes out of scope.
class LibraryText {
public:
    LibraryText() = default;
    LibraryText(const LibraryText&) = delete;
    LibraryText& operator=(const LibraryText&) = delete;
    ~LibraryText() { voice_freeMemory(text_); }

    char** out() { return &text_; }
    const char* get() const { return text_ ? text_ : ""; }

private:
    char* text_ = nullptr;
};

// The library's text for a result code; false when it has none.
inline bool ErrorText(unsigned code, std::string& text) {
    LibraryText message;
    if (voice_getErrorMessage(code, message.out()) != VOICE_OK)
        return false;
    text = message.get();
    return true;
}
