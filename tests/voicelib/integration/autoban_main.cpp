// The autoban test runs in a network namespace of its own: the script's
// fail2ban bans the guesser's address with nftables there, and only there.
#include <gtest/gtest.h>

#include "voice_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no namespace
    if (!enterOwnNetwork()) return 1;
    return RUN_ALL_TESTS();
}
