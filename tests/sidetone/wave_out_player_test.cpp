// The wave-out player's block logic against an output the test controls.
#include "fake_wave_device.h"
#include "sidetone/wave_out_player.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using sidetone::WAVE_BLOCK_COUNT;
using sidetone::WAVE_BLOCK_SIZE;
using sidetone::WaveOutPlayer;

namespace {

// Each case gets a fresh player over a FakeWaveDevice that holds blocks until told. A sleep hook
// records every wait in milliseconds and then runs onSleep, so a case can act on the output from
// inside the player's waits.
class WaveOutPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        player.reset();  // a case before this one closes its player first
        sleeps.clear();
        onSleep = nullptr;
        auto owned = std::make_unique<FakeWaveDevice>();
        device = owned.get();
        // The player owns the device; device is only a raw view of it, valid while the player
        // lives.
        player = std::make_unique<WaveOutPlayer>(std::move(owned));
        player->sleep = [this](int ms) {
            sleeps.push_back(ms);
            if (onSleep)
                onSleep();
        };
        // A failed open stops the case here.
        ASSERT_TRUE(player->openWaveOutDevice());
    }

    // The player's close still polls through this fixture's members.
    void TearDown() override { player.reset(); }

    // Writes `bytes` bytes counting up from `first`.
    void Write(size_t bytes, uint8_t first = 0) {
        std::vector<char> data(bytes);
        // Byte i holds first + i cut to 8 bits, so positions can be checked after the data crosses
        // from one block into the next.
        for (size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<char>(first + i);
        player->WriteAudio(data.data(), static_cast<int>(bytes));
    }

    FakeWaveDevice* device = nullptr;
    std::unique_ptr<WaveOutPlayer> player;
    std::vector<int> sleeps;
    std::function<void()> onSleep;
};

struct FillCase {
    const char* name;
    std::vector<size_t> writes;
    size_t queued;        // blocks handed to the output
    int current;          // block being filled afterwards
    uint64_t fill;        // bytes in it
};

// Blocks hold 8192 bytes in these cases. For example, 2 × 8192 + 100 queues two blocks and leaves
// 100 bytes in block 2, and 3 × 4000 = 12000 queues one block and leaves 3808.
const FillCase kFillCases[] = {
    {"8191 bytes queue nothing", {8191}, 0, 0, 8191},
    {"one more byte fills and queues block 0", {8191, 1}, 1, 1, 0},
    {"exactly one block", {8192}, 1, 1, 0},
    {"two blocks and 100 bytes", {2 * 8192 + 100}, 2, 2, 100},
    {"small writes add up", {4000, 4000, 4000}, 1, 1, 12000 - 8192},
};

TEST_F(WaveOutPlayerTest, BlocksFillAndQueueAsWritten) {
    for (const FillCase& c : kFillCases) {
        SCOPED_TRACE(c.name);
        // SetUp again gives each case a fresh player; it resets the previous player first.
        SetUp();
        for (size_t bytes : c.writes)
            Write(bytes);
        EXPECT_EQ(device->written.size(), c.queued);
        EXPECT_EQ(player->CurrentBlock(), c.current);
        // The header's user field counts the bytes in the block being filled.
        EXPECT_EQ(player->Header(c.current).user, c.fill);
        EXPECT_EQ(player->FreeBlocks(), WAVE_BLOCK_COUNT - static_cast<int>(c.queued));
        for (size_t i = 0; i < c.queued; ++i) {
            // Blocks are queued in order, each at full length.
            EXPECT_EQ(device->written[i], &player->Header(static_cast<int>(i)));
            EXPECT_EQ(device->written[i]->bufferLength, WAVE_BLOCK_SIZE);
        }
        // No case runs out of blocks, so the writer never waits.
        EXPECT_TRUE(sleeps.empty());
    }
}

TEST_F(WaveOutPlayerTest, BytesLandInOrderAcrossBlocks) {
    Write(8000, 0);
    Write(400, static_cast<uint8_t>(8000));
    const auto& first = player->Header(0);
    const auto& second = player->Header(1);
    // The second write's first byte, 8000 cut to 8 bits, continues the count, so every byte equals
    // its offset mod 256, including 8000 and 8191.
    for (int i : {0, 7999, 8000, 8191})
        EXPECT_EQ(static_cast<uint8_t>(first.data[i]), static_cast<uint8_t>(i)) << i;
    // Overall byte 8192 is the second block's first byte, and 8192 mod 256 is 0.
    EXPECT_EQ(static_cast<uint8_t>(second.data[0]), static_cast<uint8_t>(8192));
    // 8400 bytes were written and 8192 went into block 0, which leaves 208 in block 1.
    EXPECT_EQ(second.user, 8400u - 8192u);
}

TEST_F(WaveOutPlayerTest, AfterBlock19Block0IsUnpreparedBeforeItIsRefilled) {
    device->returnAtOnce = true;
    // With blocks returned at once, one full round of blocks wraps back to block 0 with every
    // block free.
    Write(WAVE_BLOCK_COUNT * WAVE_BLOCK_SIZE);
    EXPECT_EQ(player->CurrentBlock(), 0);
    EXPECT_EQ(player->FreeBlocks(), WAVE_BLOCK_COUNT);
    EXPECT_TRUE(player->Header(0).flags & sidetone::WHDR_PREPARED);  // lazily, still prepared
    Write(1);
    // Writing into block 0 again first clears its prepared flag, then counts the new byte.
    EXPECT_FALSE(player->Header(0).flags & sidetone::WHDR_PREPARED);
    EXPECT_EQ(player->Header(0).user, 1u);
}

TEST_F(WaveOutPlayerTest, TheWriterWaitsWhenEveryBlockIsQueued) {
    // All but one block queued, none returned, and still no wait.
    Write((WAVE_BLOCK_COUNT - 1) * WAVE_BLOCK_SIZE);
    EXPECT_TRUE(sleeps.empty());
    // The 20th block takes the last free one: the writer waits until the
    // output gives one back, at the third poll here.
    onSleep = [this] {
        if (sleeps.size() == 3)
            device->ReturnOldest();
    };
    Write(WAVE_BLOCK_SIZE);
    // Each poll sleeps 10 ms; the block returned during the third poll ends the wait.
    EXPECT_EQ(sleeps, std::vector<int>({10, 10, 10}));
    EXPECT_EQ(player->CurrentBlock(), 0);
    // The block given back is the only free one.
    EXPECT_EQ(player->FreeBlocks(), 1);
}

TEST_F(WaveOutPlayerTest, AnOutputThatNeverReturnsBlocksDoesNotHangTheWriter) {
    Write(WAVE_BLOCK_COUNT * WAVE_BLOCK_SIZE);
    EXPECT_EQ(sleeps.size(), 50u);  // half a second of polls, then the writer gives up
    sleeps.clear();
    Write(3 * WAVE_BLOCK_SIZE);  // dropped at once, without waiting again
    EXPECT_TRUE(sleeps.empty());
    // The dropped bytes never reach the output, which still holds only the first round of blocks.
    EXPECT_EQ(device->written.size(), size_t(WAVE_BLOCK_COUNT));
    // One returned block is enough for the next write to go through.
    device->ReturnOldest();
    Write(100);  // the output is back: block 0 takes the sound
    EXPECT_EQ(player->CurrentBlock(), 0);
    EXPECT_EQ(player->Header(0).user, 100u);
}

TEST_F(WaveOutPlayerTest, CloseDropsAPartlyFilledBlock) {
    device->returnAtOnce = true;
    Write(WAVE_BLOCK_SIZE + 100);
    // Close queues nothing more, although 100 bytes wait in block 1.
    player->CloseWaveOut();
    EXPECT_EQ(device->written.size(), 1u);
    EXPECT_TRUE(device->closed);
    // Every queued block was already back, so Close needs no Reset.
    EXPECT_EQ(device->resets, 0);
}

TEST_F(WaveOutPlayerTest, CloseWaitsForQueuedBlocksThenTakesBackTheRest) {
    struct Case {
        const char* name;
        bool outputPlays;  // gives one block back at each poll
        int resets;
    };
    for (const Case& c : {Case{"blocks come back", true, 0}, Case{"the output stopped", false, 1}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Two full blocks queued and none returned yet.
        Write(2 * WAVE_BLOCK_SIZE);
        onSleep = [this, &c] {
            if (c.outputPlays && !device->queued.empty())
                device->ReturnOldest();
        };
        player->CloseWaveOut();
        EXPECT_EQ(device->resets, c.resets);
        EXPECT_TRUE(device->queued.empty());
        EXPECT_TRUE(device->closed);
        // Two polls when each one returns a block; otherwise Close polls 200 times and then resets
        // the output, whose Reset returns the rest.
        EXPECT_EQ(sleeps.size(), c.outputPlays ? 2u : 200u);
    }
}

TEST_F(WaveOutPlayerTest, AnOutputThatDoesNotOpenTakesNoSound) {
    auto owned = std::make_unique<FakeWaveDevice>();
    // An output that refuses to open.
    owned->opens = false;
    FakeWaveDevice* closedDevice = owned.get();
    WaveOutPlayer closedPlayer(std::move(owned));
    EXPECT_FALSE(closedPlayer.openWaveOutDevice());
    std::vector<char> data(WAVE_BLOCK_SIZE);
    // A full block of bytes, which an open output would have queued.
    closedPlayer.WriteAudio(data.data(), static_cast<int>(data.size()));
    EXPECT_TRUE(closedDevice->written.empty());
}

}  // namespace
