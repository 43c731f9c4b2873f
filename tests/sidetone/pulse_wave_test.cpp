// The wave sidetone against a real sound server started here: it plays on
// the output the player chose, "Headset", not on the server's default,
// "Speakers". What each sink plays is read back from its monitor.
#include "log_lines.h"
#include "pulse_server.h"
#include "sidetone/sidetone.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

constexpr int kRate = 48000;
constexpr int kBlock = 480;  // 10 ms, as the capture thread hands it over

// The loudness (RMS) of 200 ms recorded from a source once `enough` holds
// for it, or of the last 200 ms when it never does within 10 s.
double Level(const std::string& source, bool (*enough)(double)) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    int error = 0;
    // Fragments of 10 ms: the server's default would hold the sound back for seconds.
    pa_buffer_attr buffer{static_cast<uint32_t>(-1), 0, 0, 0, kBlock * 2};
    pa_simple* record = pa_simple_new(nullptr, "test", PA_STREAM_RECORD, source.c_str(), "level", &spec, nullptr,
                                      &buffer, &error);
    if (!record)
        return -1;
    double level = -1;
    std::vector<int16_t> samples(kRate / 5);
    for (int round = 0; round < 50; ++round) {
        if (pa_simple_read(record, samples.data(), samples.size() * 2, &error) < 0)
            break;
        double sum = 0;
        for (int16_t sample : samples)
            sum += double(sample) * sample;
        level = std::sqrt(sum / samples.size());
        if (enough(level))
            break;
    }
    pa_simple_free(record);
    return level;
}

// A server and the sound mode the radios play in: the sidetone takes their path.
struct ServerMode {
    SoundServerKind kind;
    const char* soundMode;
};

// The capture thread's part: 10 ms of a 700 Hz tone every 10 ms.
class Talker {
public:
    explicit Talker(sidetone::Sidetone& tone)
        : thread_([this, &tone] {
              std::vector<short> block(kBlock);
              auto next = std::chrono::steady_clock::now();
              for (long at = 0; talking_; next += milliseconds(10)) {
                  for (short& sample : block)
                      sample = static_cast<short>(8000 * std::sin(2 * M_PI * 700 * at++ / kRate));
                  tone.FeedWaveSidetone(block.data(), kBlock, 1);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~Talker() {
        talking_ = false;
        thread_.join();
    }

private:
    std::atomic<bool> talking_{true};
    std::thread thread_;
};

bool Heard(double level) {
    return level > 1000;
}

class PulseWaveTest : public ::testing::TestWithParam<ServerMode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start(kSinks));
        ASSERT_EQ(server.Pactl({"set-default-sink", "speakers"}), 0);
        unsetenv("ZELM_AUDIO_DIR");
    }

    const std::vector<std::string> kSinks{
        "module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
        "module-null-sink sink_name=headset sink_properties=device.description=Headset"};
    PulseServer server{GetParam().kind};
};

TEST_P(PulseWaveTest, TheWaveSidetonePlaysOnTheChosenOutput) {
    LogLines log;
    sidetone::Sidetone tone(SidetoneWave, false, GetParam().soundMode);
    ASSERT_TRUE(tone.Prepare("Headset", 0));
    tone.SetVolume(1304);  // 0 dB
    double onHeadset = 0, onSpeakers = 0;
    {
        Talker talker(tone);
        onHeadset = Level("headset.monitor", Heard);
        onSpeakers = Level("speakers.monitor", [](double) { return true; });
    }
    tone.Close();
    EXPECT_GT(onHeadset, 1000) << "the chosen output";
    EXPECT_GE(onSpeakers, 0) << "the default output's monitor records";
    EXPECT_LT(onSpeakers, 10) << "the server's default stays quiet";
    // PipeWire's own stream runs on a data thread of its own, which asks
    // for real-time priority and says what it got (once per stream opened).
    const int said = log.Count("PrepareSidetone: sound thread of the wave sidetone: ");
    if (std::string(GetParam().soundMode) == sidetone::kPipeWireMode)
        EXPECT_GE(said, 1);
    else
        EXPECT_EQ(said, 0);
}

TEST_P(PulseWaveTest, TheWaveSidetoneComesBackWithARestartedServer) {
    sidetone::Sidetone tone(SidetoneWave, false, GetParam().soundMode);
    ASSERT_TRUE(tone.Prepare("Headset", 0));
    tone.SetVolume(1304);
    Talker talker(tone);
    ASSERT_GT(Level("headset.monitor", Heard), 1000);
    server.Stop();
    ASSERT_TRUE(server.Start(kSinks));
    EXPECT_GT(Level("headset.monitor", Heard), 1000) << "heard again on the chosen output";
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseWaveTest,
                         ::testing::Values(ServerMode{SoundServerKind::PulseAudio, "PulseAudio"},
                                           ServerMode{SoundServerKind::PipeWire, "PulseAudio"},
                                           ServerMode{SoundServerKind::PipeWire, "PipeWire"}),
                         [](const auto& info) {
                             return std::string(SoundServerName(info.param.kind)) + "_" + info.param.soundMode;
                         });

}  // namespace
