// The real-device path: the sound server's mode into the null sink of a
// PulseAudio started here (user mode, its own runtime folder), recorded
// from the sink's monitor with parec. Both are stopped by PID.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "alsa_leaks.h"
#include "server_fixture.h"
#include "sound_check.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;

// Starts argv with stdout into out (or /dev/null); its PID, or -1.
pid_t spawnProcess(std::vector<std::string> argv, const std::string& out = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stopProcess(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Waits (at most 5 s) until path exists with at least size bytes.
bool awaitFile(const std::string& path, std::uintmax_t size) {
    for (int i = 0; i < 250; ++i) {
        std::error_code error;
        if (std::filesystem::exists(path, error) && std::filesystem::file_size(path, error) >= size) return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
}

class RealDeviceTest : public ServerTest {
protected:
    void SetUp() override {
        folder_ = soundcheck::makeTempFolder("zelm-pulse");
        ASSERT_FALSE(folder_.empty());
        // A runtime folder and home of its own: nothing shared with a desktop
        // PulseAudio or another test run on this machine.
        setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
        const std::string home = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", folder_.c_str(), 1);
        pulse_ = spawnProcess({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                               "--system=false", "-n", "--load=module-native-protocol-unix",
                               "--load=module-null-sink sink_name=nullsink"});
        setenv("HOME", home.c_str(), 1);
        ASSERT_GT(pulse_, 0) << "pulseaudio cannot start";
        ASSERT_TRUE(awaitFile(folder_ + "/native", 0)) << "pulseaudio made no socket";
        setenv("PULSE_SERVER", ("unix:" + folder_ + "/native").c_str(), 1);
        unsetenv("ZELM_AUDIO_DIR");
        ServerTest::SetUp();
    }
    void TearDown() override {
        ServerTest::TearDown();
        stopProcess(recorder_);
        stopProcess(pulse_);
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_RUNTIME_PATH");
        std::filesystem::remove_all(folder_);
    }
    // Records the null sink into a raw 48 kHz mono file.
    void startRecording() {
        recorder_ = spawnProcess({"parec", "-d", "nullsink.monitor", "--raw", "--format=s16le", "--rate=48000",
                                  "--channels=1", "--latency-msec=20"},
                                 recording());
        ASSERT_GT(recorder_, 0);
        ASSERT_TRUE(awaitFile(recording(), 4800)) << "parec records nothing";
    }
    std::vector<int16_t> stopRecording() {
        stopProcess(recorder_);
        std::vector<int16_t> samples(std::filesystem::file_size(recording()) / 2);
        FILE* in = std::fopen(recording().c_str(), "rb");
        const std::size_t read = in ? std::fread(samples.data(), 2, samples.size(), in) : 0;
        if (in) std::fclose(in);
        samples.resize(read);
        return samples;
    }
    std::string recording() const { return folder_ + "/sink.raw"; }

    std::string folder_;
    pid_t pulse_ = -1;
    pid_t recorder_ = -1;
};

}  // namespace

TEST_F(RealDeviceTest, VoiceAndCuesReachThePulseAudioSink) {
    char* mode = nullptr;
    ASSERT_EQ(voice_getDefaultPlayBackMode(&mode), ok);
    const std::string playbackMode = mode;
    voice_freeMemory(mode);
    EXPECT_EQ(playbackMode, "PulseAudio");
    // PortAudio stays there, reaching the server through ALSA's plugin.
    VoiceDevice** devices = nullptr;
    {
        const LeaksOfAlsaPlugins ignored;
        ASSERT_EQ(voice_getPlaybackDeviceList("ALSA", &devices), ok);
    }
    bool pulseListed = false;
    for (VoiceDevice** d = devices; *d; ++d) {
        pulseListed = pulseListed || std::string((*d)->name) == "pulse";
        voice_freeMemory((*d)->name);
        voice_freeMemory((*d)->id);
        voice_freeMemory(*d);
    }
    voice_freeMemory(devices);
    EXPECT_TRUE(pulseListed);

    startRecording();
    const std::string cue = folder_ + "/cue.wav";
    soundcheck::writeWav(cue, soundcheck::tone(600, 0.3, 8000));
    ASSERT_EQ(voice_playSoundFile(cue.c_str(), VOICE_SOUND_SYNC), ok);

    const VoiceHandlerId alpha = connected("Alpha");
    const VoiceHandlerId bravo = connected("Bravo");
    VoiceClientId alphaId = 0;
    ASSERT_EQ(voice_getClientID(alpha, &alphaId), ok);
    soundcheck::writeWav(folder_ + "/capture.wav", soundcheck::tone(1000, 1.0, 8000));
    ASSERT_EQ(voice_openCaptureDevice(alpha, "file", folder_.c_str()), ok);
    ASSERT_EQ(voice_activateCaptureDevice(alpha), ok);
    ASSERT_EQ(voice_openPlaybackDevice(bravo, playbackMode.c_str(), nullptr), ok);
    ASSERT_EQ(voice_setClientSelfVariableAsInt(alpha, VOICE_CLIENT_INPUT_DEACTIVATED, 0), ok);
    ASSERT_EQ(voice_flushClientSelfUpdates(alpha, nullptr), ok);
    const auto talk = [&](int status) {
        return await(bravo, [&](const RecordedEvent& e) {
            return e.kind == "TalkStatusChanged" && e.a == static_cast<uint64_t>(status) && e.c == alphaId;
        });
    };
    ASSERT_TRUE(talk(1));
    std::this_thread::sleep_for(milliseconds(500));
    ASSERT_EQ(voice_setClientSelfVariableAsInt(alpha, VOICE_CLIENT_INPUT_DEACTIVATED, 1), ok);
    ASSERT_EQ(voice_flushClientSelfUpdates(alpha, nullptr), ok);
    ASSERT_TRUE(talk(0));
    ASSERT_EQ(voice_closePlaybackDevice(bravo), ok);

    const auto samples = stopRecording();
    // A stall of the machine may leave a gap of a block or two in either;
    // the cue ends 50 ms or more before the voice begins.
    const auto runs = soundcheck::loudRuns(samples, 1000, 2);
    ASSERT_EQ(runs.size(), 2u) << "the cue, then the voice";
    const struct {
        const soundcheck::Run& run;
        double hertz;
        std::size_t minBlocks;
    } cases[] = {{runs[0], 600, 25}, {runs[1], 1000, 30}};
    for (const auto& c : cases) {
        EXPECT_GE(c.run.blocks, c.minBlocks) << c.hertz;
        EXPECT_NEAR(soundcheck::dominantFrequency(samples, c.run.first * 480, c.run.blocks * 480), c.hertz, 10);
    }
}
