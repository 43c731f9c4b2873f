#pragma once
// The text of every result code.

#include <cstddef>

namespace voicelib {

struct ResultText {
    unsigned code;
    const char* text;
};

extern const ResultText kResultTexts[];
extern const std::size_t kResultTextCount;

// The code's text; codes missing from the table share one "unknown" text.
const char* resultText(unsigned code);

}  // namespace voicelib
