#include "jitter_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace voicelib;

namespace {

using Step = JitterBuffer::Step;

// Plays blocks and writes what each gave: "p<sequence>", "c" (a lost frame
// concealed), "b" (bridging a dry buffer) or "-".
struct Player {
    JitterBuffer buffer;
    std::vector<uint16_t> released;

    bool add(uint64_t sequence, uint16_t frames = 1, bool terminator = false) {
        return buffer.insert({sequence, frames, terminator, static_cast<uint16_t>(sequence)});
    }
    std::string play(int blocks) {
        std::string out;
        for (int i = 0; i < blocks; ++i) {
            JitterEntry entry;
            const Step step = buffer.next(entry, [this](uint16_t slot) { released.push_back(slot); });
            if (!out.empty()) out += ' ';
            out += step == Step::Play      ? "p" + std::to_string(entry.sequence)
                   : step == Step::Conceal ? "c"
                   : step == Step::Bridge  ? "b"
                                           : "-";
        }
        return out;
    }
};

}  // namespace

TEST(JitterBuffer, PlaysInSequenceOrder) {
    Player p;
    for (uint64_t s : {12, 10, 11}) EXPECT_TRUE(p.add(s));
    EXPECT_EQ(p.play(3), "p10 p11 p12");
}

TEST(JitterBuffer, ConcealsALostFrameAndMovesOn) {
    Player p;
    p.add(10);
    p.add(12);
    EXPECT_EQ(p.play(3), "p10 c p12");
    EXPECT_FALSE(p.add(11)) << "the lost frame arrives too late";
}

TEST(JitterBuffer, RefusesLateAndDuplicatePackets) {
    Player p;
    p.add(10);
    p.add(11);
    EXPECT_FALSE(p.add(11)) << "duplicate";
    EXPECT_EQ(p.play(1), "p10");
    EXPECT_FALSE(p.add(10)) << "late";
    EXPECT_TRUE(p.add(12));
    EXPECT_EQ(p.play(2), "p11 p12");
}

TEST(JitterBuffer, WaitsForADelayedPacketThenRests) {
    Player p;
    p.add(10);
    EXPECT_EQ(p.play(3), "p10 b b");
    EXPECT_TRUE(p.add(11)) << "a delayed packet still plays";
    EXPECT_EQ(p.play(5), "p11 b b b -");
    EXPECT_FALSE(p.buffer.playing());
    EXPECT_FALSE(p.add(11)) << "late, however long the rest";
    EXPECT_TRUE(p.add(20)) << "a resting stream resumes where packets come again";
    EXPECT_EQ(p.play(1), "p20");
}

// A packet lost while the buffer ran dry: the frames concealed while
// waiting stand for it, so the stream keeps its delay.
TEST(JitterBuffer, FramesConcealedWhileWaitingStandForTheLostOnes) {
    const struct {
        const char* name;
        std::vector<uint64_t> after;  // packets arriving after one block of waiting
        int blocks;                    // played after they came
        const char* played;
    } cases[] = {
        {"one lost", {12, 13}, 2, "p10 b p12 p13"},
        {"two lost, one bridged meanwhile", {13}, 2, "p10 b c p13"},
        {"merely delayed", {11, 12}, 2, "p10 b p11 p12"},
    };
    for (const auto& c : cases) {
        Player p;
        p.add(10);
        std::string out = p.play(2);
        for (uint64_t s : c.after) p.add(s);
        out += ' ' + p.play(c.blocks);
        EXPECT_EQ(out, c.played) << c.name;
    }
}

TEST(JitterBuffer, MultiFramePacketsAdvanceTheSequence) {
    Player p;
    p.add(20, 2);
    p.add(22, 2);
    EXPECT_EQ(p.play(2), "p20 p22");
}

TEST(JitterBuffer, DropsTheOldestOfABurst) {
    Player p;
    for (uint64_t s = 0; s < 12; ++s) p.add(s);
    EXPECT_EQ(p.play(1), "p4");
    EXPECT_EQ(p.released, (std::vector<uint16_t>{0, 1, 2, 3}));
}

TEST(JitterBuffer, RefusesWhenFull) {
    Player p;
    for (uint64_t s = 0; s < JitterBuffer::kCapacity; ++s) EXPECT_TRUE(p.add(s * 2));
    EXPECT_FALSE(p.add(100));
}

TEST(JitterBuffer, ATerminatorEndsTheStream) {
    Player p;
    p.add(5);
    p.add(6, 1, true);
    EXPECT_EQ(p.play(3), "p5 p6 -");
    EXPECT_TRUE(p.buffer.ended());
    EXPECT_FALSE(p.add(4)) << "late";
    EXPECT_FALSE(p.add(7)) << "the next transmission has a buffer of its own";
    p.buffer.clear([](uint16_t) {});
    EXPECT_TRUE(p.add(0)) << "a cleared buffer starts anywhere";
}

TEST(JitterBuffer, ClearHandsEveryEntryBack) {
    Player p;
    p.add(1);
    p.add(2);
    p.buffer.clear([&](uint16_t slot) { p.released.push_back(slot); });
    EXPECT_EQ(p.released, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(p.buffer.size(), 0u);
}

TEST(JitterBuffer, TrimsADelayThatStays) {
    Player p;
    uint64_t arriving = 0;
    // Five frames held from the start, then one arrives per block played.
    for (; arriving < 5; ++arriving) p.add(arriving);
    for (int block = 0; block < 10 * JitterBuffer::kTrimWindow; ++block) {
        p.add(arriving++);
        p.play(1);
    }
    EXPECT_EQ(p.buffer.size(), 0u) << "each block finds just the frame it plays";
    EXPECT_EQ(p.released.size(), 5u) << "one frame per window, down to the frame each block plays";
}

// The window is half a second of sound, however many frames a packet holds.
TEST(JitterBuffer, TrimsADelayThatStaysOncePerHalfSecondInPacketsOfTwoFrames) {
    Player p;
    uint64_t arriving = 0;
    for (; arriving < 6; arriving += 2) p.add(arriving, 2);  // three packets held, then one per packet played
    for (int packet = 0; packet <= JitterBuffer::kTrimWindow / 2; ++packet, arriving += 2) {
        p.add(arriving, 2);
        p.play(1);
    }
    EXPECT_EQ(p.released.size(), 1u);
}

TEST(JitterBuffer, KeepsTheFramesOfOrdinaryJitterAndTrimsOneLateArrivalsStep) {
    Player p;
    uint64_t arriving = 0;
    std::string heard;
    for (int block = 0; block < 10 * JitterBuffer::kTrimWindow; ++block) {
        // Packets arrive in pairs every other block.
        if (block % 2 == 0) {
            p.add(arriving++);
            p.add(arriving++);
        }
        heard += p.play(1);
    }
    EXPECT_TRUE(p.released.empty());
    EXPECT_EQ(heard.find('-'), std::string::npos) << "no block went without sound";

    // One pair comes two blocks late, with the next: the two frames
    // bridged for it leave two blocks of delay, trimmed within the next
    // windows without a gap.
    EXPECT_EQ(p.play(2), "b b");
    p.add(arriving++);
    p.add(arriving++);
    heard.clear();
    for (int block = 0; block < 5 * JitterBuffer::kTrimWindow; ++block) {
        if (block % 2 == 0) {
            p.add(arriving++);
            p.add(arriving++);
        }
        heard += p.play(1);
    }
    EXPECT_EQ(p.released.size(), 2u);
    EXPECT_EQ(heard.find('-'), std::string::npos);
    EXPECT_EQ(heard.find_first_of("cb"), std::string::npos);
}

// A network stall of 300 ms, then everything it held at once: the delay
// it leaves is back to the spare frames within 5 s (500 blocks).
TEST(JitterBuffer, DelayAfterAStallReturnsWithinFiveSeconds) {
    Player p;
    uint64_t arriving = 0;
    for (int block = 0; block < 100; ++block) {  // steady: one arrives per block
        p.add(arriving++);
        p.play(1);
    }
    p.play(30);  // the stall
    for (int i = 0; i < 30; ++i) p.add(arriving++);
    int blocks = 0;
    for (; blocks < 1000 && p.buffer.size() > 1; ++blocks) {
        p.add(arriving++);
        p.play(1);
    }
    EXPECT_LE(blocks, 500);
    EXPECT_LE(p.buffer.size(), JitterBuffer::kMaxDepthFrames);
}
