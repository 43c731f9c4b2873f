/*
 * Registers one VoiceServer as a gtest global environment, which gtest then owns.
 */
#include <gtest/gtest.h>

#include "voice_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new VoiceServer);
    return RUN_ALL_TESTS();
}
