// The receive path's order of events: every transmission reaches the caller
// as its start, its blocks, its stop, whatever the packets' timing.
#include "talk_tracker.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "receiver.h"

using namespace voicelib;

namespace {

const TalkTracker::Clock::time_point t0{};
constexpr std::chrono::milliseconds ms{1};

// Everything the caller is told, in order: "A+" a start, "A" a block, "A-"
// a stop; clients 1, 2 and 3 are A, B and C.
std::vector<std::string> timeline;
std::mutex timelineMutex;

void record(std::string event) {
    std::lock_guard<std::mutex> lock(timelineMutex);
    timeline.push_back(std::move(event));
}

char letter(uint16_t client) { return static_cast<char>('A' + client - 1); }

void recordBlock(VoiceHandlerId, VoiceClientId client, short*, int, int) {
    record(std::string(1, letter(client)));
}

// One 10 ms Opus frame of a tone.
const std::vector<uint8_t>& opusFrame() {
    static const std::vector<uint8_t> frame = [] {
        int error = 0;
        OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
        std::vector<int16_t> pcm(kBlockSamples);
        for (int i = 0; i < kBlockSamples; ++i) pcm[i] = static_cast<int16_t>((i % 48) * 300 - 7200);
        std::vector<uint8_t> bytes(400);
        const int size = opus_encode(encoder, pcm.data(), kBlockSamples, bytes.data(), 400);
        opus_encoder_destroy(encoder);
        bytes.resize(static_cast<std::size_t>(size));
        return bytes;
    }();
    return frame;
}

VoiceEvents blockEvents() {
    VoiceEvents events{};
    events.onPlaybackVoiceData = recordBlock;
    return events;
}

class ReceiveOrder : public ::testing::Test {
protected:
    void SetUp() override {
        timeline.clear();
        receiver_.setListening(true);
    }

    // Runs a script of blank-separated steps, the clock starting at t0:
    //   A7   a packet of client A with sequence 7 (one frame of sound)
    //   A7t  the same, ending its transmission
    //   A7x  a terminator without sound
    //   A7o  a packet without sound (our own voice going out)
    //   p3   three blocks played (10 ms each)
    //   w300 300 ms pass
    //   e    the connection thread's regular look at the talks
    void run(const std::string& script) {
        std::istringstream steps(script);
        std::string step;
        while (steps >> step) {
            const char kind = step[0];
            if (kind == 'p') {
                for (int i = std::stoi(step.substr(1)); i > 0; --i) {
                    PlaybackMix mix{};
                    receiver_.mixInto(mix);
                    now_ += 10 * ms;
                }
            } else if (kind == 'w') {
                now_ += std::stoi(step.substr(1)) * ms;
            } else if (kind == 'e') {
                tracker_.expire(now_);
            } else {
                TalkTracker::Packet packet;
                packet.client = static_cast<uint16_t>(kind - 'A' + 1);
                std::size_t end = 0;
                packet.sequence = std::stoull(step.substr(1), &end);
                const std::string mark = step.substr(1 + end);
                packet.terminator = mark == "t" || mark == "x";
                if (mark.empty() || mark == "t") {
                    packet.frames = 1;
                    packet.opus = opusFrame().data();
                    packet.size = opusFrame().size();
                }
                tracker_.packet(packet, now_);
            }
        }
    }

    // What client saw, with runs of blocks counted: "A+ A*3 A-".
    static std::string seenBy(char client) {
        std::string out;
        std::string last;
        int run = 0;
        auto flush = [&] {
            if (run > 0) out += (out.empty() ? "" : " ") + last + "*" + std::to_string(run);
            run = 0;
        };
        for (const std::string& event : timeline) {
            if (event[0] != client) continue;
            if (event.size() == 1) {
                last = event;
                ++run;
                continue;
            }
            flush();
            out += (out.empty() ? "" : " ") + event;
        }
        flush();
        return out;
    }

    const VoiceEvents events_ = blockEvents();
    Reporter reporter_{1, events_};
    Receiver receiver_{reporter_};
    TalkTracker tracker_{receiver_, [](const TalkTracker::Change& change) {
                             record(letter(change.client) + std::string(change.status ? "+" : "-"));
                         }};
    TalkTracker::Clock::time_point now_ = t0;
};

struct OrderCase {
    const char* name;
    const char* script;
    const char* seenByA;
    const char* seenByB;
};

class ReceiveOrderCases : public ReceiveOrder, public ::testing::WithParamInterface<OrderCase> {};

}  // namespace

TEST_P(ReceiveOrderCases, StartBlocksStop) {
    const OrderCase& c = GetParam();
    run(c.script);
    EXPECT_EQ(seenBy('A'), c.seenByA) << c.script;
    EXPECT_EQ(seenBy('B'), c.seenByB) << c.script;
}

INSTANTIATE_TEST_SUITE_P(
    Timings, ReceiveOrderCases,
    ::testing::Values(
        // The stop waits for the sound still in the jitter buffer.
        OrderCase{"StopWaitsForPlayout", "A0 A1 A2t e", "A+", ""},
        OrderCase{"TerminatorBeforeTheLastPackets", "A0 A1 A2 A4t p2 A3 e p5 e", "A+ A*5 A-", ""},
        OrderCase{"TerminatorWithoutSound", "A0 A1 A2x e p4 e", "A+ A*2 A-", ""},
        // The last three blocks are the decoder's concealment of the silence.
        OrderCase{"TerminatorLost", "A0 A1 A2 A3 A4 w300 e p10 e", "A+ A*5 A-", ""},
        OrderCase{"LatePacketAfterTheStop", "A0 A1 A2t p4 e A1 A2t p3 w300 e", "A+ A*3 A-", ""},
        OrderCase{"NewTransmissionStraightAfter", "A0 A1 A2t A3 A4t e p5 e p5 e", "A+ A*3 A- A+ A*2 A-", ""},
        OrderCase{"NewTransmissionAfterALostTerminator", "A0 A1 w300 A5 A6t e p6 e p4 e",
                  "A+ A*2 A- A+ A*2 A-", ""},
        OrderCase{"TwoTalkersInterleaved", "A0 B7 A1 B8 A2t B9 B10t p5 e", "A+ A*3 A-", "B+ B*4 B-"},
        // B is the player: its own voice is tracked, never played.
        OrderCase{"WhileThePlayerTransmits", "B0o A0 B1o A1 A2t B2x e p4 e", "A+ A*3 A-", "B+ B-"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(ReceiveOrder, WithoutAPlaybackDeviceTalksAreOnlyTracked) {
    receiver_.setListening(false);
    run("A0 A1 A2t B0 w300 e");
    EXPECT_EQ(seenBy('A'), "A+ A-");
    EXPECT_EQ(seenBy('B'), "B+ B-");
}

TEST_F(ReceiveOrder, TheEndOfTheConnectionStopsEveryTalkAfterItsSound) {
    run("A0 A1 A2 B0");
    std::atomic<bool> done{false};
    std::thread player([&] {
        while (!done) {
            PlaybackMix mix{};
            receiver_.mixInto(mix);
            std::this_thread::sleep_for(ms);
        }
    });
    tracker_.endAll();
    done = true;
    player.join();
    EXPECT_EQ(seenBy('A'), "A+ A*3 A-");
    EXPECT_EQ(seenBy('B'), "B+ B*1 B-");
    TalkTracker::Clock::time_point when;
    EXPECT_FALSE(tracker_.nextExpiry(when));
}

TEST_F(ReceiveOrder, AStalledDeviceAtTheEndHearsNothingAfterTheStop) {
    run("A0 A1 A2 B0t");
    tracker_.endAll();  // nothing plays: it gives up after its wait
    EXPECT_EQ(seenBy('A'), "A+ A-");
    EXPECT_EQ(seenBy('B'), "B+ B-");
    run("p3");  // the device plays again
    EXPECT_EQ(seenBy('A'), "A+ A-");
    EXPECT_EQ(seenBy('B'), "B+ B-");
    for (std::size_t i = 0; i < Receiver::kMaxTalkers; ++i)
        EXPECT_GE(receiver_.open(static_cast<uint16_t>(i + 1)), 0) << "every slot is free again";
}

TEST_F(ReceiveOrder, NextExpiryFollowsSilenceAndPlayout) {
    TalkTracker::Clock::time_point when;
    EXPECT_FALSE(tracker_.nextExpiry(when));
    run("A0 w100 B0");
    ASSERT_TRUE(tracker_.nextExpiry(when));
    EXPECT_EQ(when, t0 + TalkTracker::kGap);
    run("A1t");
    ASSERT_TRUE(tracker_.nextExpiry(when));
    EXPECT_LE(when, TalkTracker::Clock::now() + TalkTracker::kPlayoutPoll) << "polls for A's playout";
}
