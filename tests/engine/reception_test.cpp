#include "engine_fixture.h"

#include "platform/named_mutex.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

const char* kSimulatorLock = "MORVANETALVEX-9B416580-DE23-11B2-A386-000C6E135DDE";

// A session of its own in which the simulator runs (holds its lock) but has
// no control area: nobody is found among its players.
class SimulatorSession {
public:
    SimulatorSession() {
        char pattern[] = "/tmp/zelm-engine-XXXXXX";
        folder_ = mkdtemp(pattern);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old ? old : "";
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        lock_ = std::make_unique<platform::NamedMutex>(kSimulatorLock);
    }
    ~SimulatorSession() {
        lock_.reset();
        setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }

private:
    std::string folder_, saved_;
    std::unique_ptr<platform::NamedMutex> lock_;
};

std::vector<short> Voice() {
    std::vector<short> block(480);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<short>((i % 40) * 500 - 10000);
    return block;
}

}  // namespace

TEST_F(EngineTest, OutsideTheWorldVoiceStaysBitForBit) {
    settings.loudness = settings.selfBlock = settings.hoppingNoise = true;
    settings.fuzzCount = 15;
    for (bool inWorld : {false, true}) {  // without the simulator the flag alone changes nothing
        settings.in3DWorld = inWorld;
        std::vector<short> block = Voice();
        engine->ProcessPlaybackVoice(engine->handler[0], 9, block.data(), static_cast<int>(block.size()));
        EXPECT_EQ(block, Voice());
    }
}

TEST_F(EngineTest, InTheWorldATalkerOutOfReachIsSilent) {
    SimulatorSession simulator;
    settings.in3DWorld = true;
    std::vector<short> block = Voice();
    engine->ProcessPlaybackVoice(engine->handler[1], 9, block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(block, std::vector<short>(480, 0));
    EXPECT_FALSE(engine->fx.talkers[1].IsTalking(9));
    EXPECT_TRUE(LoggedLine("CVoiceEngine::CalculateAttenuation - , remote->HasLoS(f), att(-40)"));
}

TEST_F(EngineTest, InTheWorldOutsidersHeardByAllBecomeRadioVoice) {
    SimulatorSession simulator;
    settings.in3DWorld = true;
    settings.outsidersMode = OutsidersHearAll;
    std::vector<short> block = Voice();
    engine->ProcessPlaybackVoice(engine->handler[0], 9, block.data(), static_cast<int>(block.size()));
    EXPECT_NE(block, Voice());
    EXPECT_NE(block, std::vector<short>(480, 0));
    EXPECT_TRUE(engine->fx.talkers[0].IsTalking(9));
    EXPECT_TRUE(LoggedLine("CVoiceEngine::CalculateAttenuation - 2DHearAll, remote(f), remote-AC(f)"));
}

// A hundred blocks a second ask for the attenuation: it is logged when a
// transmission begins and when it changes, not per block.
TEST_F(EngineTest, AttenuationIsLoggedPerTransmissionAndChange) {
    SimulatorSession simulator;
    settings.in3DWorld = true;
    settings.outsidersMode = OutsidersHearAll;
    const std::string line = "CVoiceEngine::CalculateAttenuation - 2DHearAll, remote(f), remote-AC(f)";
    const auto lines = [&] { return std::count(Logged().begin(), Logged().end(), line); };
    const auto blocks = [&](VoiceClientId client, int count) {
        for (int i = 0; i < count; ++i) {
            std::vector<short> block = Voice();
            engine->ProcessPlaybackVoice(engine->handler[0], client, block.data(), static_cast<int>(block.size()));
        }
    };
    blocks(9, 50);
    EXPECT_EQ(lines(), 1);
    blocks(10, 5);  // another talker: its own line
    EXPECT_EQ(lines(), 2);
    engine->ProcessTalkStatus(engine->handler[0], 0, 0, 9);  // 9's transmission ends...
    blocks(9, 5);                                           // ...and a new one begins
    EXPECT_EQ(lines(), 3);
    settings.outsidersMode = OutsidersHearNone;  // heard no more: what changed is logged, once
    blocks(9, 5);
    const auto all = std::count_if(Logged().begin(), Logged().end(), [](const std::string& logged) {
        return logged.rfind("CVoiceEngine::CalculateAttenuation", 0) == 0;
    });
    EXPECT_EQ(all, 4);
}

// Talk status: who enters the talkers map, and when a receiver cue plays.
class TalkStatusTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ConnectAll();
        // Cue files of the test's own, so that a cue can play.
        char pattern[] = "/tmp/zelm-cues-XXXXXX";
        const std::string folder = mkdtemp(pattern);
        engine->micInSound = folder + "/mic_in.wav";
        engine->micOutSound = folder + "/mic_out.wav";
        std::ofstream(engine->micInSound) << "RIFF";
        std::ofstream(engine->micOutSound) << "RIFF";
        ClearLog();
    }

    void Status(int radio, int status, VoiceClientId client) {
        engine->ProcessTalkStatus(engine->handler[radio], status, 0, client);
    }

    size_t Cues(const std::string& path) { return fake.Count("voice_playSoundFile(" + path); }
};

TEST_F(TalkStatusTest, OutsideTheWorldWithoutHalfDuplexOnlyLogs) {
    Status(1, 1, 9);
    Status(1, 0, 9);
    EXPECT_EQ(engine->fx.talkers[1].Count(), 0);
    EXPECT_EQ(fake.Count("voice_playSoundFile"), 0u);
    EXPECT_EQ(Logged(), (std::vector<std::string>{
                            "Client \"client-9\" starts talking on VHF. Whisper(n), talkers count(0)",
                            "Client \"client-9\" stops talking on VHF. Whisper(n), talkers count(0)",
                        }));
}

TEST_F(TalkStatusTest, HalfDuplexEntersTalkersAndClicksTheReceiver) {
    settings.halfDuplex = true;
    Status(0, 1, 9);
    EXPECT_TRUE(engine->fx.talkers[0].IsTalking(9));
    EXPECT_EQ(Cues(engine->micInSound + ", 1)"), 1u);
    Status(0, 1, 12);
    EXPECT_TRUE(LoggedLine("Client \"client-12\" starts talking on UHF. Whisper(n), talkers count(1)"));
    Status(0, 0, 9);
    EXPECT_EQ(Cues(engine->micOutSound + ", 1)"), 1u);
    EXPECT_TRUE(LoggedLine("Client \"client-9\" stops talking on UHF. Whisper(n), talkers count(1)"));
    Status(0, 0, 9);  // not in the map any more: no cue
    EXPECT_EQ(Cues(engine->micOutSound), 1u);
}

TEST_F(TalkStatusTest, OwnTransmissionAndMutedRadiosGiveNoCue) {
    settings.halfDuplex = true;
    const VoiceClientId self = engine->ownClientId[2];
    Status(2, 1, self);
    EXPECT_TRUE(engine->fx.talkers[2].IsTalking(self));
    Status(2, 1, 9);  // heard while transmitting: entered, no click
    EXPECT_TRUE(engine->fx.talkers[2].IsTalking(9));
    Status(2, 0, self);
    engine->muted[1] = true;
    Status(1, 1, 9);
    Status(1, 0, 9);
    EXPECT_EQ(fake.Count("voice_playSoundFile"), 0u);
}

TEST_F(TalkStatusTest, OtherStatusesAndUnknownClients) {
    settings.halfDuplex = true;
    Status(1, 2, 9);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Client \"client-9\" not STOP/START, status (2) on VHF. Whisper(n)"});
    engine->fx.talkers[1].AddTalker(9, 1);
    fake.script.results["voice_getClientVariableAsString"] = VOICE_ERR_INVALID_CLIENT;
    ClearLog();
    Status(1, 1, 9);
    EXPECT_FALSE(engine->fx.talkers[1].IsTalking(9));  // a client nobody can name leaves the map
    EXPECT_TRUE(Logged().empty());
    engine->ProcessTalkStatus(99, 1, 0, 9);  // no radio has that handler
    EXPECT_TRUE(Logged().empty());
}

// A stop that never came: the talker leaves after half a second without
// voice, once, and is no second station for the next one.
TEST_F(TalkStatusTest, ATalkerSilentForHalfASecondLeaves) {
    SimulatorSession simulator;
    settings.in3DWorld = true;
    settings.outsidersMode = OutsidersHearAll;
    auto play = [&](VoiceClientId client) {
        std::vector<short> block = Voice();
        engine->ProcessPlaybackVoice(engine->handler[1], client, block.data(), static_cast<int>(block.size()));
    };
    Status(1, 1, 9);
    play(9);
    std::this_thread::sleep_for(std::chrono::milliseconds(TalkersMap::SILENT_MS + 20));
    Status(1, 1, 12);
    play(12);
    play(12);
    EXPECT_FALSE(engine->fx.talkers[1].IsTalking(9));
    EXPECT_EQ(engine->fx.talkers[1].HeardCount(), 1);
    const std::string line = "ProcessPlaybackVoice: client ID(9) gave no voice for 500 ms on VHF, no longer a talker";
    EXPECT_EQ(std::count(Logged().begin(), Logged().end(), line), 1);
    Status(1, 0, 9);  // the lost stop, late: no cue
    EXPECT_EQ(Cues(engine->micOutSound), 0u);
}
