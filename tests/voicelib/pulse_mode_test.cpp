// The sound server's modes against a server started here (PulseAudio, or
// PipeWire through its pulse server and through its own streams): two
// sinks ("Speakers", the default, and "Headset"), a headset microphone that
// hears what the headset plays, and a silent desk microphone (the default).
// What a sink plays is read back from its monitor through the pulse mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "audio_format.h"
#include "event_log.h"
#include "pipe_drain.h"
#include "pipewire_backend.h"
#include "pulse_backend.h"
#include "pulse_server.h"
#include "reporter.h"
#include "sound_check.h"
#include "stream_waker.h"
#include "voice_lib.h"

namespace {

using namespace voicelib;
using std::chrono::milliseconds;

constexpr double kToneHertz = 700;

// Plays a tone, or keeps what it records (up to 10 s). A pump that may
// rest says it has no use for the device until it is used again, and
// then wakes the device; while unused it plays silence.
class Pump : public BlockPump {
public:
    enum Kind { Busy, MayRest };
    explicit Pump(Kind kind = Busy) : samples_(10 * soundcheck::kRate), used_(kind == Busy) {
        if (kind == MayRest) waker_ = std::make_unique<StreamWaker>();
    }
    bool captured(const int16_t* block) override {
        const std::size_t at = count_.load();
        if (at + kBlockSamples > samples_.size()) return used_.load();
        std::copy(block, block + kBlockSamples, samples_.begin() + at);
        count_.store(at + kBlockSamples);
        return used_.load();
    }
    Rendered render(int16_t* block, int channels) override {
        // The machine holds up the sound thread now and then.
        if (rendered_.fetch_add(1) % 20 == 0 && holdUps_.load() > 0) {
            holdUps_.fetch_sub(1);
            std::this_thread::sleep_for(milliseconds(60));
        }
        const bool used = used_.load();
        for (int i = 0; i < kBlockSamples; ++i, ++phase_) {
            const auto sample =
                used ? static_cast<int16_t>(8000 * std::sin(2 * M_PI * kToneHertz * phase_ / soundcheck::kRate)) : 0;
            for (int c = 0; c < channels; ++c) block[i * channels + c] = sample;
        }
        return {used, false};
    }
    int wakeFd() const override { return waker_ ? waker_->fd() : -1; }
    // Holds up the thread for longer than any queue lasts, `count` times,
    // 20 blocks apart.
    void holdUp(int count) { holdUps_.store(count); }
    bool heldUp() const { return holdUps_.load() == 0; }
    void use(bool used) {
        used_.store(used);
        if (used && waker_) waker_->wake();
    }
    // The samples recorded after `from` (a count taken earlier).
    std::vector<int16_t> since(std::size_t from) const {
        return std::vector<int16_t>(samples_.begin() + from, samples_.begin() + count_.load());
    }
    std::size_t count() const { return count_.load(); }
    // Blocks asked for so far.
    long rendered() const { return rendered_.load(); }

private:
    std::vector<int16_t> samples_;
    std::atomic<std::size_t> count_{0};
    std::atomic<long> rendered_{0};
    std::atomic<int> holdUps_{0};
    long phase_ = 0;
    std::atomic<bool> used_;
    std::unique_ptr<StreamWaker> waker_;
};

// The strength of the tone in the next 100 ms a pump records (-1 when it
// records nothing for 3 s).
double toneHeard(const Pump& recorder) {
    const std::size_t from = recorder.count() + 4800;  // what may still be on its way
    for (int waited = 0; recorder.count() < from + 4800; waited += 10) {
        if (waited > 3000) return -1;
        std::this_thread::sleep_for(milliseconds(10));
    }
    const std::vector<int16_t> heard = recorder.since(from);
    return soundcheck::toneLevel(heard, 0, 4800, kToneHertz);
}

// The tone's strength once it rises above `level` within `timeoutMs` (a
// stream reopened on a server that has just come back plays once the server
// has started it), else the last measured.
double toneHeardWithin(const Pump& recorder, double level, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(timeoutMs);
    double heard = toneHeard(recorder);
    while (heard <= level && std::chrono::steady_clock::now() < deadline) heard = toneHeard(recorder);
    return heard;
}

// Whether the library logged a line (beginning with `line` when `start`).
bool Logged(const std::string& line, bool start = false) {
    return EventLog::instance().waitFor([&](const std::vector<RecordedEvent>& events) {
        for (const RecordedEvent& event : events)
            if (event.kind == "LibraryLogMessage" && (start ? event.text.rfind(line, 0) == 0 : event.text == line))
                return true;
        return false;
    }, std::chrono::seconds(30));
}

// Whether the last sound status the library raised is `working`.
bool SoundStatus(int working) {
    return EventLog::instance().waitFor([&](const std::vector<RecordedEvent>& events) {
        int last = -1;
        for (const RecordedEvent& event : events)
            if (event.kind == "SoundStatusChanged") last = static_cast<int>(event.a);
        return last == working;
    }, std::chrono::seconds(30));
}

// The level of the quietest 2.5 ms of a block.
double quietestQuarter(const std::vector<int16_t>& block) {
    double quietest = 1e9;
    for (std::size_t at = 0; at + kBlockSamples / 4 <= block.size(); at += kBlockSamples / 4) {
        double energy = 0;
        for (std::size_t i = at; i < at + kBlockSamples / 4; ++i) energy += static_cast<double>(block[i]) * block[i];
        quietest = std::min(quietest, std::sqrt(energy / (kBlockSamples / 4)));
    }
    return quietest;
}

// Whether the server shows a stream of ours (a playback stream, or a
// recording one) corked, as it comes to (waits up to 5 s).
bool Corked(PulseServer& server, Direction direction, bool corked) {
    for (int tries = 0; tries < 100; ++tries) {
        std::string list;
        server.Pactl({"list", direction == Direction::Playback ? "sink-inputs" : "source-outputs"}, &list);
        if ((list.find("Corked: yes") != std::string::npos) == corked) return true;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
}

// Lets the talker's stream rest (nothing to play) and wakes it for a new
// talker: the loudest quietest quarter of the first block the recorder
// hears after a wake-up. A machine that stalls (a virtual machine's host,
// now and then) may leave a gap in any one wake-up; a fault of the
// stream's leaves one in every wake-up, so the best of three counts.
double WholestFirstBlockAfterWaking(PulseServer& server, Pump& talker, Pump& recorder) {
    double wholest = 0;
    for (int wake = 0; wake < 3 && wholest <= 2000; ++wake) {
        talker.use(false);
        if (!Corked(server, Direction::Playback, true)) {
            ADD_FAILURE() << "the stream never rests";
            return 0;
        }
        const long restingAt = talker.rendered();
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_LE(talker.rendered() - restingAt, 3) << "a corked stream is not asked for blocks";

        const std::size_t from = recorder.count();
        talker.use(true);
        EXPECT_TRUE(Corked(server, Direction::Playback, false));
        EXPECT_GT(toneHeard(recorder), 1000);
        std::vector<int16_t> heard = recorder.since(from);
        const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return std::abs(s) > 4000; });
        if (first == heard.end()) continue;
        heard.erase(heard.begin(), first);
        heard.resize(kBlockSamples);
        wholest = std::max(wholest, quietestQuarter(heard));
    }
    return wholest;
}

// A sound mode on a sound server.
struct ServerMode {
    SoundServerKind server;
    bool native;  // PipeWire's own streams, not its pulse server
};

std::string ServerModeName(const ServerMode& mode) {
    return std::string(SoundServerName(mode.server)) + (mode.native ? "Native" : "");
}

class PulseModeTest : public ::testing::TestWithParam<ServerMode> {
protected:
    void SetUp() override {
        StartServer();
        EventLog::instance().clear();
        backend = GetParam().native ? std::unique_ptr<SoundBackend>(PipeWireBackend::start(log))
                                    : std::unique_ptr<SoundBackend>(PulseBackend::start(log));
        ASSERT_NE(backend, nullptr);
        monitors = PulseBackend::start(quiet);
        ASSERT_NE(monitors, nullptr);
    }
    void TearDown() override {
        backend.reset();
        monitors.reset();
    }

    void StartServer() {
        ASSERT_TRUE(server.Start({"module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
                                  "module-null-sink sink_name=headset sink_properties=device.description=Headset",
                                  "module-remap-source source_name=headmic master=headset.monitor "
                                  "source_properties=device.description=Headset-Microphone",
                                  server.NullSource("deskmic", "Desk-Microphone")}));
        ASSERT_EQ(server.Pactl({"set-default-sink", "speakers"}), 0);
        ASSERT_EQ(server.Pactl({"set-default-source", "deskmic"}), 0);
    }

    std::unique_ptr<DeviceStream> Open(Direction direction, const std::string& id, Pump& pump) {
        std::unique_ptr<DeviceStream> stream;
        std::string why;
        EXPECT_EQ(backend->open(direction, id, pump, stream, why), VOICE_OK) << why;
        return stream;
    }
    // Plays a tone on "speakers" whose thread is held up `times` times for
    // longer than any queue lasts, then closes it: it counts its gaps as it
    // closes.
    void PlayHeldUp(int times) {
        Pump tone;
        auto out = Open(Direction::Playback, "speakers", tone);
        tone.holdUp(times);
        while (!tone.heldUp()) std::this_thread::sleep_for(milliseconds(10));
        std::this_thread::sleep_for(milliseconds(100));  // the last gap is reported
    }
    // Records what a sink plays, from its monitor.
    std::unique_ptr<DeviceStream> Monitor(const std::string& sink, Pump& pump) {
        std::unique_ptr<DeviceStream> stream;
        std::string why;
        EXPECT_EQ(monitors->open(Direction::Capture, sink + ".monitor", pump, stream, why), VOICE_OK) << why;
        return stream;
    }

    // A short cue of the test tone written to `cue`, the library started on
    // the real devices (no audio folder), and a connection whose radios play
    // on the headset.
    void StartWithCueOnHeadset(const std::string& cue, VoiceHandlerId& handler) {
        unsetenv("ZELM_AUDIO_DIR");
        soundcheck::writeWav(cue, soundcheck::tone(kToneHertz, 0.1, 8000));
        ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), VOICE_OK);
        ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &handler), VOICE_OK);
        ASSERT_EQ(voice_openPlaybackDevice(handler, backend->mode().c_str(), "headset"), VOICE_OK);
    }

    PulseServer server{GetParam().server};
    const VoiceEvents events = EventLog::record();
    const Reporter log{0, events};
    std::unique_ptr<SoundBackend> backend;  // the mode under test
    // Reads the sinks back; its own lines are not the test's.
    const VoiceEvents none{};
    const Reporter quiet{0, none};
    std::unique_ptr<PulseBackend> monitors;
};

}  // namespace

TEST_P(PulseModeTest, TheLibraryListsTheServersDevicesByDescription) {
    unsetenv("ZELM_AUDIO_DIR");
    ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), VOICE_OK);
    char* mode = nullptr;
    ASSERT_EQ(voice_getDefaultPlayBackMode(&mode), VOICE_OK);
    // PipeWire's own streams when it answers.
    EXPECT_STREQ(mode, GetParam().server == SoundServerKind::PipeWire ? "PipeWire" : "PulseAudio");
    voice_freeMemory(mode);

    const std::string tested = backend->mode();
    const auto listed = [&](unsigned (*list)(const char*, VoiceDevice***)) {
        std::vector<std::pair<std::string, std::string>> names;
        VoiceDevice** devices = nullptr;
        EXPECT_EQ(list(tested.c_str(), &devices), VOICE_OK);
        for (VoiceDevice** d = devices; d && *d; ++d) {
            names.emplace_back((*d)->name, (*d)->id);
            voice_freeMemory((*d)->name);
            voice_freeMemory((*d)->id);
            voice_freeMemory(*d);
        }
        voice_freeMemory(devices);
        return names;
    };
    using Names = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(listed(voice_getPlaybackDeviceList), (Names{{"Speakers", "speakers"}, {"Headset", "headset"}}));
    // The sinks' monitors are no microphones.
    EXPECT_EQ(listed(voice_getCaptureDeviceList),
              (Names{{"Headset-Microphone", "headmic"}, {"Desk-Microphone", "deskmic"}}));

    const struct {
        unsigned (*get)(const char*, VoiceDevice**);
        const char* name;
    } defaults[] = {{voice_getDefaultPlaybackDevice, "Speakers"}, {voice_getDefaultCaptureDevice, "Desk-Microphone"}};
    for (const auto& d : defaults) {
        VoiceDevice* device = nullptr;
        ASSERT_EQ(d.get(tested.c_str(), &device), VOICE_OK);
        EXPECT_STREQ(device->name, d.name);
        voice_freeMemory(device->name);
        voice_freeMemory(device->id);
        voice_freeMemory(device);
    }
    EXPECT_EQ(voice_destroyClientLib(), VOICE_OK);
}

TEST_P(PulseModeTest, SoundGoesToTheChosenSinkAndComesFromTheChosenSource) {
    Pump tone, speakers, headset, headmic, deskmic;
    const auto toneOut = Open(Direction::Playback, "headset", tone);
    const auto speakersIn = Monitor("speakers", speakers);
    const auto headsetIn = Monitor("headset", headset);
    const auto headmicIn = Open(Direction::Capture, "headmic", headmic);
    const auto deskmicIn = Open(Direction::Capture, "deskmic", deskmic);
    const struct {
        const char* what;
        const Pump& recorder;
        bool heard;
    } cases[] = {
        {"the chosen sink", headset, true},
        {"the other sink", speakers, false},
        {"the chosen source", headmic, true},
        {"the other source", deskmic, false},
    };
    for (const auto& c : cases) {
        const double level = toneHeard(c.recorder);
        ASSERT_GE(level, 0) << c.what << " records nothing";
        if (c.heard)
            EXPECT_GT(level, 1000) << c.what;
        else
            EXPECT_LT(level, 10) << c.what;
    }
}

TEST_P(PulseModeTest, CuesPlayOnTheDeviceTheRadiosPlayOn) {
    const std::string folder = soundcheck::makeTempFolder("zelm-cue");
    const std::string cue = folder + "/cue.wav";
    VoiceHandlerId handler = 0;
    ASSERT_NO_FATAL_FAILURE(StartWithCueOnHeadset(cue, handler));
    ASSERT_EQ(voice_playSoundFile(cue.c_str(), VOICE_SOUND_ASYNC | VOICE_SOUND_LOOP), VOICE_OK);
    Pump speakers, headset;
    const auto speakersIn = Monitor("speakers", speakers);
    const auto headsetIn = Monitor("headset", headset);
    const double onHeadset = toneHeard(headset);
    const double onSpeakers = toneHeard(speakers);
    EXPECT_EQ(voice_stopSoundFiles(), VOICE_OK);
    EXPECT_EQ(voice_closePlaybackDevice(handler), VOICE_OK);
    EXPECT_EQ(voice_destroyClientLib(), VOICE_OK);
    std::filesystem::remove_all(folder);
    EXPECT_GT(onHeadset, 1000) << "the chosen headset";
    EXPECT_GE(onSpeakers, 0) << "the speakers' monitor records";
    EXPECT_LT(onSpeakers, 10) << "the desktop's default sink stays quiet";
}

// The radios' stream is two-channel: a cue placed in one ear is heard on
// that side of the sink alone. Each side of the headset is read back
// through a mono source that takes one channel of its monitor.
TEST_P(PulseModeTest, ACueInOneEarIsHeardOnThatSideOfTheSink) {
    for (const char* side : {"left", "right"}) {
        ASSERT_EQ(server.Pactl({"load-module", "module-remap-source", std::string("source_name=head") + side,
                                "master=headset.monitor", "channels=1", "channel_map=mono",
                                std::string("master_channel_map=front-") + side}),
                  0);
    }
    const std::string folder = soundcheck::makeTempFolder("zelm-ear");
    const std::string cue = folder + "/cue.wav";
    VoiceHandlerId handler = 0;
    ASSERT_NO_FATAL_FAILURE(StartWithCueOnHeadset(cue, handler));
    struct Case {
        int ear;
        bool leftLoud, rightLoud;
    } cases[] = {{VOICE_SOUND_LEFT, true, false}, {VOICE_SOUND_RIGHT, false, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(voice_playSoundFile(cue.c_str(), VOICE_SOUND_ASYNC | VOICE_SOUND_LOOP | c.ear), VOICE_OK);
        Pump left, right;
        std::unique_ptr<DeviceStream> leftIn, rightIn;
        std::string why;
        ASSERT_EQ(monitors->open(Direction::Capture, "headleft", left, leftIn, why), VOICE_OK) << why;
        ASSERT_EQ(monitors->open(Direction::Capture, "headright", right, rightIn, why), VOICE_OK) << why;
        for (auto [pump, loud] : {std::pair{&left, c.leftLoud}, std::pair{&right, c.rightLoud}}) {
            const double level = toneHeard(*pump);
            if (loud) {
                EXPECT_GT(level, 1000) << c.ear;
            } else {
                EXPECT_LT(level, 10) << c.ear;
            }
        }
        EXPECT_EQ(voice_stopSoundFiles(), VOICE_OK);
    }
    EXPECT_EQ(voice_closePlaybackDevice(handler), VOICE_OK);
    EXPECT_EQ(voice_destroyClientLib(), VOICE_OK);
    std::filesystem::remove_all(folder);
}

TEST_P(PulseModeTest, ADeviceThatGoesAwayIsFollowedByTheDefaultUntilItComesBack) {
    std::string module;
    ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", "sink_name=usb",
                            "sink_properties=device.description=USB-Headset"},
                           &module),
              0);
    Pump tone, speakers, usb;
    const auto toneOut = Open(Direction::Playback, "usb", tone);
    const auto speakersIn = Monitor("speakers", speakers);
    EXPECT_EQ(std::lround(toneHeard(speakers)), 0);

    ASSERT_EQ(server.Pactl({"unload-module", std::to_string(std::stoul(module))}), 0);
    EXPECT_TRUE(Logged("sound device \"usb\" is gone: the radios use the default device"));
    EXPECT_GT(toneHeard(speakers), 1000) << "the default sink plays the radios meanwhile";

    ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", "sink_name=usb",
                            "sink_properties=device.description=USB-Headset"}),
              0);
    EXPECT_TRUE(Logged("sound device \"usb\" is back: the radios use it again"));
    const auto usbIn = Monitor("usb", usb);
    EXPECT_GT(toneHeard(usb), 1000);
    EXPECT_EQ(std::lround(toneHeard(speakers)), 0);
}

// With its device the last sink goes, nothing can stand in for it; the
// stream waits for the device and plays on it again when it comes back.
TEST_P(PulseModeTest, AStreamWhoseDeviceWasTheLastOneGoneReturnsToItWhenItComesBack) {
    Pump tone, speakers;
    const auto toneOut = Open(Direction::Playback, "speakers", tone);
    ASSERT_EQ(server.Pactl({"unload-module", "module-null-sink"}), 0);  // every sink
    EXPECT_TRUE(Logged("sound device \"speakers\" is gone: the radios use the default device"));
    ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", "sink_name=speakers",
                            "sink_properties=device.description=Speakers"}),
              0);
    const auto speakersIn = Monitor("speakers", speakers);
    EXPECT_GT(toneHeard(speakers), 1000) << "played on its device again";
}

TEST_P(PulseModeTest, DevicesOfOneDescriptionAreToldApartAndEachPlaysItsOwn) {
    for (const char* sink : {"twin1", "twin2"}) {
        ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", std::string("sink_name=") + sink,
                                "sink_properties=device.description=Twin"}),
                  0);
    }
    std::vector<DeviceInfo> twins;
    for (const DeviceInfo& device : backend->devices(Direction::Playback)) {
        if (device.name.rfind("Twin", 0) == 0) twins.push_back(device);
    }
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].name, "Twin");
    EXPECT_EQ(twins[1].name, "Twin (2)");
    EXPECT_NE(twins[0].id, twins[1].id);

    Pump tone, first, second;
    const auto toneOut = Open(Direction::Playback, twins[1].id, tone);
    const auto firstIn = Monitor(twins[0].id, first);
    const auto secondIn = Monitor(twins[1].id, second);
    EXPECT_GT(toneHeard(second), 1000) << "the one chosen";
    EXPECT_LT(toneHeard(first), 10) << "its twin";
}

TEST_P(PulseModeTest, AfterTheServerRestartsTheRadiosPlayOnTheChosenSinkAgain) {
    Pump tone, kept;
    const auto toneOut = Open(Direction::Playback, "headset", tone);
    // A microphone open through the restart, on a connection of its own.
    const auto keptIn = Open(Direction::Capture, "headmic", kept);
    server.Stop();
    EXPECT_TRUE(Logged("the sound server is gone", true));
    EXPECT_TRUE(SoundStatus(0));
    // While nothing plays them, the blocks are still taken at real-time
    // pace: what the radios play keeps its timeline.
    const auto from = std::chrono::steady_clock::now();
    const long before = tone.rendered();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long blocks = tone.rendered() - before;
    const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - from);
    EXPECT_GE(blocks, elapsed.count() / 10 / 2) << "blocks taken in " << elapsed.count() << " ms";
    // A tick may catch up on up to 200 ms it was late for.
    EXPECT_LE(blocks, elapsed.count() / 10 + 40) << "blocks taken in " << elapsed.count() << " ms";

    StartServer();
    EXPECT_TRUE(Logged("the sound server is back: sound works again"));
    EXPECT_TRUE(SoundStatus(1));
    // The sinks are read back once the reading side is back too: its
    // streams then open on the monitors, which all exist by now.
    for (int waited = 0; monitors->serverAway() && waited < 10000; waited += 10)
        std::this_thread::sleep_for(milliseconds(10));
    Pump speakers, headset;
    const auto speakersIn = Monitor("speakers", speakers);
    const auto headsetIn = Monitor("headset", headset);
    EXPECT_GT(toneHeardWithin(headset, 1000, 5000), 1000) << "the chosen sink plays the radios again";
    EXPECT_LT(toneHeard(speakers), 10) << "the default sink stays quiet";
    // Its connection tries again on a clock of its own.
    const std::size_t keptSoFar = kept.count();
    for (int waited = 0; kept.count() == keptSoFar && waited < 10000; waited += 10)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_GT(toneHeard(kept), 1000) << "the microphone kept open records again";
}

// Nothing to play: the stream is corked and the server may sleep. A new
// talker wakes it, and the first block rendered for him is heard.
TEST_P(PulseModeTest, AStreamWithNothingToPlayRestsAndItsFirstBlockAfterWakingIsHeard) {
    Pump talker(Pump::MayRest), headset;
    const auto talkerOut = Open(Direction::Playback, "headset", talker);
    const auto headsetIn = Monitor("headset", headset);
    EXPECT_GT(WholestFirstBlockAfterWaking(server, talker, headset), 2000) << "the tone from its first block on";
}

// A playback stream held up for longer than its sound lasts runs dry: each
// gap is counted, and the count logged as it closes (on PipeWire's own
// streams, the graph's cycles played without the stream).
TEST_P(PulseModeTest, AStreamHeldUpRunsDryAndCountsEachGapAsItCloses) {
    PlayHeldUp(3);
    const std::string dry = "sound device \"speakers\" ran dry ";
    unsigned gaps = 0;
    for (const RecordedEvent& event : EventLog::instance().all()) {
        if (event.text.rfind(dry, 0) == 0 && event.text.find(" times while it played") != std::string::npos)
            gaps = static_cast<unsigned>(std::stoul(event.text.substr(dry.size())));
    }
    EXPECT_GE(gaps, 3u) << "one gap at least for each hold-up";
}

// A stream held up for longer than its queue lasts, again and again, runs
// dry each time: from its second gap on its queue grows a step each time,
// up to the longest, and the gaps are counted. The log gives each queue the
// server granted, from the first on.
class PulseQueueTest : public PulseModeTest {};

TEST_P(PulseQueueTest, AStreamThatRunsDryGrowsItsQueueUpToTheLongest) {
    PlayHeldUp(6);
    ASSERT_TRUE(Logged("sound device \"speakers\" ran dry ", true));
    const std::string granted = "sound device \"speakers\" plays the radios with a queue of ";
    const std::string grown = "sound device \"speakers\" ran dry: its queue grows to ";
    std::vector<int> queues;  // the first one granted, then each step
    for (const RecordedEvent& event : EventLog::instance().all()) {
        const std::string& line = queues.empty() ? granted : grown;
        if (event.text.rfind(line, 0) == 0) queues.push_back(std::stoi(event.text.substr(line.size())));
    }
    // PipeWire's server sizes the queue itself.
    ASSERT_EQ(queues.size(), GetParam().server == SoundServerKind::PipeWire ? 1u : 4u) << ::testing::PrintToString(queues);
    for (std::size_t i = 1; i < queues.size(); ++i) EXPECT_GT(queues[i], queues[i - 1]);
}

// No key held: the microphone's stream is corked. A key press wakes it,
// and its first block holds what the microphone hears now, not what it
// heard as it was corked (a server may still hand over a few ms of that).
TEST_P(PulseModeTest, AMicrophoneNobodyUsesRestsAndItsFirstBlockAfterAKeyPressIsFresh) {
    Pump tone, headmic(Pump::MayRest);
    tone.use(false);  // silence while the microphone is corked
    const auto toneOut = Open(Direction::Playback, "headset", tone);
    const auto headmicIn = Open(Direction::Capture, "headmic", headmic);
    ASSERT_TRUE(Corked(server, Direction::Capture, true));
    tone.use(true);
    std::this_thread::sleep_for(milliseconds(300));  // the tone reaches the microphone

    const std::size_t from = headmic.count();
    headmic.use(true);
    EXPECT_TRUE(Corked(server, Direction::Capture, false));
    for (int waited = 0; headmic.count() < from + kBlockSamples && waited < 3000; waited += 10)
        std::this_thread::sleep_for(milliseconds(10));
    std::vector<int16_t> first = headmic.since(from);
    ASSERT_GE(first.size(), static_cast<std::size_t>(kBlockSamples)) << "no block after the key press";
    first.resize(kBlockSamples);
    EXPECT_GT(soundcheck::toneLevel(first, 0, kBlockSamples, kToneHertz), 1000);
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseModeTest,
                         ::testing::Values(ServerMode{SoundServerKind::PulseAudio, false},
                                           ServerMode{SoundServerKind::PipeWire, false},
                                           ServerMode{SoundServerKind::PipeWire, true}),
                         [](const auto& info) { return ServerModeName(info.param); });
// PipeWire's own streams have no queue of the client's.
INSTANTIATE_TEST_SUITE_P(Servers, PulseQueueTest,
                         ::testing::Values(ServerMode{SoundServerKind::PulseAudio, false},
                                           ServerMode{SoundServerKind::PipeWire, false}),
                         [](const auto& info) { return ServerModeName(info.param); });

// A sink with a long latency of its own, as a Bluetooth headset's: the
// server grants the stream a longer queue than it asks for, and a stream
// woken from its rest fills all of it before it plays again. A pipe sink's
// latency is its pipe's 4096 bytes, here of 16-bit stereo at the sink's rate.
TEST(SlowSinkTest, AStreamWokenOnASinkWithALongLatencyPlaysItsFirstBlock) {
    const struct {
        int rate;
        int latencyMs;
    } sinks[] = {{44100, 23}, {32000, 32}, {22050, 46}};
    for (const auto& sink : sinks) {
        SCOPED_TRACE(std::to_string(sink.latencyMs) + " ms");
        PulseServer server;
        const std::string fifo = server.Folder() + "/headset.fifo";
        ASSERT_TRUE(server.Start({"module-pipe-sink sink_name=headset channels=2 rate=" + std::to_string(sink.rate) +
                                  " file=" + fifo}));
        const PipeDrain card(fifo, sink.rate * 4);
        ASSERT_TRUE(card.IsOpen());
        std::string listed;
        ASSERT_EQ(server.Pactl({"list", "sinks"}, &listed), 0);
        const std::size_t configured = listed.find("configured ");
        ASSERT_NE(configured, std::string::npos);
        EXPECT_NEAR(std::stol(listed.substr(configured + 11)) / 1000.0, sink.latencyMs, 1);

        const VoiceEvents events = EventLog::record();
        const Reporter log{0, events};
        const auto backend = PulseBackend::start(log);
        ASSERT_NE(backend, nullptr);
        Pump talker(Pump::MayRest), headset;
        std::unique_ptr<DeviceStream> talkerOut, headsetIn;
        std::string why;
        ASSERT_EQ(backend->open(Direction::Playback, "headset", talker, talkerOut, why), VOICE_OK) << why;
        ASSERT_EQ(backend->open(Direction::Capture, "headset.monitor", headset, headsetIn, why), VOICE_OK) << why;
        EXPECT_GT(WholestFirstBlockAfterWaking(server, talker, headset), 2000) << "the tone from its first block on";
    }
}

// A sound server that takes the connection and never answers.
TEST(SilentSoundServerTest, StartUpAndDeviceListsReturnAndTheDevicesWait) {
    const std::string folder = soundcheck::makeTempFolder("zelm-silent-server");
    const std::string path = folder + "/native";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 64), 0);  // never accepted: the kernel queues the connection
    setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    unsetenv("ZELM_AUDIO_DIR");
    EventLog::instance().clear();
    const VoiceEvents events = EventLog::record();
    ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), VOICE_OK);

    // Bounds far above the library's own (2 s per wait), which a wait
    // without one would never meet.
    const auto within = [](const char* what, auto&& call, std::chrono::seconds bound) {
        const auto from = std::chrono::steady_clock::now();
        call();
        EXPECT_LT(std::chrono::steady_clock::now() - from, bound) << what;
    };
    char* mode = nullptr;
    within("start-up", [&] { EXPECT_EQ(voice_getDefaultPlayBackMode(&mode), VOICE_OK); }, std::chrono::seconds(10));
    EXPECT_STREQ(mode, "PulseAudio");
    voice_freeMemory(mode);
    EXPECT_TRUE(Logged("the sound server does not answer within 2 s", true));
    EXPECT_TRUE(SoundStatus(0));

    VoiceDevice** devices = nullptr;
    within("device list", [&] { EXPECT_EQ(voice_getPlaybackDeviceList(nullptr, &devices), VOICE_OK); },
           std::chrono::seconds(5));
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices[0], nullptr) << "no device works";
    voice_freeMemory(devices);

    // The radios' devices wait for the server; their voice is taken meanwhile.
    VoiceHandlerId handler = 0;
    ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &handler), VOICE_OK);
    within("playback device", [&] { EXPECT_EQ(voice_openPlaybackDevice(handler, nullptr, nullptr), VOICE_OK); },
           std::chrono::seconds(5));
    within("library stop", [&] { EXPECT_EQ(voice_destroyClientLib(), VOICE_OK); }, std::chrono::seconds(10));
    ::close(listener);
    unsetenv("PULSE_SERVER");
    std::filesystem::remove_all(folder);
}

TEST(AbsentSoundServerTest, WithoutAServerTheModeIsNotOffered) {
    const std::string folder = soundcheck::makeTempFolder("zelm-no-server");
    setenv("PULSE_SERVER", ("unix:" + folder + "/native").c_str(), 1);
    const VoiceEvents events = EventLog::record();
    const Reporter log{0, events};
    EXPECT_EQ(PulseBackend::start(log), nullptr) << "PortAudio's modes serve such a machine";
    unsetenv("PULSE_SERVER");
    std::filesystem::remove_all(folder);
}
