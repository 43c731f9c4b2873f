// Bad voice from the server costs a logged packet, never a crash.
#include "voice_link.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

#include "event_log.h"

using namespace voicelib;

namespace {

class VoiceLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        EventLog::instance().clear();
        audio_.receiver().setListening(true);
    }
    void TearDown() override { close(wakeFd_); }

    // A packet as the server relays it: Opus from session 5.
    static std::vector<uint8_t> relayed(uint64_t sequence, const std::vector<uint8_t>& opus) {
        std::vector<uint8_t> packet = {0x80, 5, static_cast<uint8_t>(sequence), static_cast<uint8_t>(opus.size())};
        packet.insert(packet.end(), opus.begin(), opus.end());
        return packet;
    }
    void receive(const std::vector<uint8_t>& packet) { link_.received(packet.data(), packet.size()); }
    void play(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            PlaybackMix mix{};
            audio_.receiver().mixInto(mix);
        }
    }
    static bool logged(const std::string& part) {
        const auto events = EventLog::instance().all();
        return std::any_of(events.begin(), events.end(), [&](const RecordedEvent& e) {
            return e.kind == "LibraryLogMessage" && e.text.find(part) != std::string::npos;
        });
    }
    static int talkEvents() {
        const auto events = EventLog::instance().all();
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [](const RecordedEvent& e) { return e.kind == "TalkStatusChanged"; }));
    }

    const VoiceEvents events_ = EventLog::record();
    Reporter reporter_{1, events_};
    ServerModel model_;
    int wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    HandlerAudio audio_{reporter_, wakeFd_};
    VoiceLink link_{reporter_, model_, audio_};
};

}  // namespace

TEST_F(VoiceLinkTest, MalformedPacketIsDroppedAndLogged) {
    receive({0x80, 5, 1, 40, 0x78});  // length beyond the packet
    EXPECT_TRUE(logged("malformed voice packet"));
    EXPECT_EQ(talkEvents(), 0);
}

TEST_F(VoiceLinkTest, PacketWithoutValidOpusFramesIsDroppedAndLogged) {
    receive(relayed(0, {0x03, 0x00}));  // a code 3 packet of no frames
    EXPECT_TRUE(logged("without valid Opus frames"));
    EXPECT_EQ(talkEvents(), 0);
}

TEST_F(VoiceLinkTest, CorruptOpusFrameIsDroppedAndLoggedOnPlayback) {
    // Two frames of equal size cannot share three bytes: the header is fine,
    // the decoder refuses the data.
    receive(relayed(0, {0x01, 1, 2, 3}));
    EXPECT_EQ(talkEvents(), 1);
    play(3);
    EXPECT_TRUE(logged("Opus cannot decode"));
}

TEST_F(VoiceLinkTest, RandomBytesNeverCrash) {
    std::mt19937 random(4);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> packet(random() % 64);
        for (uint8_t& byte : packet) byte = static_cast<uint8_t>(random());
        // Mostly Opus packets, so that the decoder sees garbage too.
        if (!packet.empty() && i % 4 != 0) packet[0] = 0x80;
        receive(packet);
        if (i % 50 == 0) play(1);
        if (i % 500 == 0) link_.endAll();
    }
    link_.endAll();
    play(20);
}
