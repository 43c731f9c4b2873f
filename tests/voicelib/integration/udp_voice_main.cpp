// The UDP voice tests run in a network namespace of their own: its loopback
// carries the server and the clients, and its nftables rules touch nothing
// outside. Made before any thread, so every thread and child shares it.
#include <gtest/gtest.h>

#include "voice_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no namespace
    if (!enterOwnNetwork()) return 1;
    ::testing::AddGlobalTestEnvironment(new VoiceServer);
    return RUN_ALL_TESTS();
}
