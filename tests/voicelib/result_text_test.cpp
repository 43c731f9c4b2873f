/*
 * Checks the table of result texts against the public message call. Each listed code must come
 * back through voice_getErrorMessage with its own text, differ from the text for a code outside
 * the table, and share neither code nor text with another entry. The codes must also fill the
 * header's numbered runs exactly, with nothing outside them.
 */
#include "result_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "voice_lib.h"

using namespace voicelib;

TEST(ResultText, EveryCodeHasItsOwnText) {
    std::set<unsigned> codes;
    std::set<std::string> texts;
    // The text a code outside the table gets; no listed code may share it.
    const std::string unknown = resultText(0xdeadbeef);
    for (std::size_t i = 0; i < kResultTextCount; ++i) {
        const ResultText& entry = kResultTexts[i];
        char* text = nullptr;
        ASSERT_EQ(voice_getErrorMessage(entry.code, &text), 0u);
        EXPECT_EQ(std::string(text), entry.text);
        EXPECT_NE(std::string(text), unknown) << entry.code;
        voice_freeMemory(text);
        EXPECT_TRUE(codes.insert(entry.code).second) << "code listed twice: " << entry.code;
        EXPECT_TRUE(texts.insert(entry.text).second) << "text used twice: " << entry.text;
    }
    // The header numbers its codes in runs; every code of every run has a
    // text, and the table holds nothing else.
    const unsigned runs[][2] = {{VOICE_OK, VOICE_ERR_ALREADY_CONNECTED},
                                {VOICE_ERR_INVALID_ARGUMENT, VOICE_ERR_SOUND_FILE},
                                {VOICE_ERR_CANNOT_CONNECT, VOICE_ERR_SERVER_CHANGED},
                                {VOICE_ERR_PERMISSION_DENIED, VOICE_ERR_SERVER_DENIED}};
    std::size_t inRuns = 0;
    for (const auto& run : runs) {
        for (unsigned code = run[0]; code <= run[1]; ++code, ++inRuns) {
            EXPECT_TRUE(codes.count(code)) << "no text for code " << code;
        }
    }
    // Every code in the runs was found in the table above, and the table's codes are unique, so
    // equal counts mean the table lists nothing outside the runs.
    EXPECT_EQ(inRuns, kResultTextCount);
    // The values other parts of the program rely on.
    EXPECT_EQ(VOICE_ERR_CANNOT_CONNECT, 0x705);
    EXPECT_EQ(VOICE_OK_NO_CHANGE, 3);
}

TEST(ResultText, NullOutParameterIsRefused) {
    EXPECT_EQ(voice_getErrorMessage(0, nullptr), static_cast<unsigned>(VOICE_ERR_INVALID_ARGUMENT));
}
