/*
 * Runs the radio check tests with one VoiceServer for all of them, started with ZELM_RADIO_CHECK.
 */
#include <gtest/gtest.h>

#include "voice_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests))  // listing needs no server
        ::testing::AddGlobalTestEnvironment(new VoiceServer("--radio-check " ZELM_RADIO_CHECK));
    return RUN_ALL_TESTS();
}
