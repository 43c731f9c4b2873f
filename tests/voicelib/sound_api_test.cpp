// The sound calls without a server, in the file sound mode: arguments
// refused, devices opened, shared and closed, files written and played.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "alsa_leaks.h"
#include "event_log.h"
#include "sound_check.h"
#include "voice_lib.h"

namespace {

// Shorthand for the success code, as the unsigned that the voice_ calls return.
constexpr unsigned ok = VOICE_OK;

// Converts a result enum to the unsigned that call results are compared with.
unsigned code(VoiceResult result) { return static_cast<unsigned>(result); }

class SoundApiTest : public ::testing::Test {
protected:
    // Points the audio folder variable at a fresh temporary folder before the library starts. In
    // file mode that folder is then the only device, and the folder where playback.wav is written.
    void SetUp() override {
        folder_ = soundcheck::makeTempFolder("zelm-sound");
        ASSERT_EQ(setenv("ZELM_AUDIO_DIR", folder_.c_str(), 1), 0);
        const VoiceEvents events = EventLog::record();
        ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), ok);
        ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &handler_), ok);
    }
    void TearDown() override {
        // The library is destroyed before the folder it writes into is removed.
        EXPECT_EQ(voice_destroyClientLib(), ok);
        unsetenv("ZELM_AUDIO_DIR");
        std::filesystem::remove_all(folder_);
    }
    std::string path(const char* name) const { return folder_ + "/" + name; }

    std::string folder_;
    VoiceHandlerId handler_ = 0;
};

// Copies a string that the library allocated, then frees it. A null pointer reads as "(null)", so
// a failed call shows up in the comparison instead of crashing it.
std::string take(char* owned) {
    std::string copy = owned ? owned : "(null)";
    voice_freeMemory(owned);
    return copy;
}

// The two strings are reached through the device, so they are freed before the device itself.
void freeDevice(VoiceDevice* device) {
    voice_freeMemory(device->name);
    voice_freeMemory(device->id);
    voice_freeMemory(device);
}

}  // namespace

TEST_F(SoundApiTest, TheAudioFolderIsTheDefaultModeAndDevice) {
    char* mode = nullptr;
    ASSERT_EQ(voice_getDefaultCaptureMode(&mode), ok);
    EXPECT_EQ(take(mode), "file");
    ASSERT_EQ(voice_getDefaultPlayBackMode(&mode), ok);
    EXPECT_EQ(take(mode), "file");
    // Both lists are null-terminated and hold exactly one entry: the audio folder, used as both
    // name and id.
    for (auto list : {voice_getCaptureDeviceList, voice_getPlaybackDeviceList}) {
        VoiceDevice** devices = nullptr;
        ASSERT_EQ(list("file", &devices), ok);
        ASSERT_NE(devices[0], nullptr);
        EXPECT_EQ(std::string(devices[0]->name), folder_);
        EXPECT_EQ(std::string(devices[0]->id), folder_);
        EXPECT_EQ(devices[1], nullptr);
        freeDevice(devices[0]);
        voice_freeMemory(devices);
    }
    for (auto fallback : {voice_getDefaultCaptureDevice, voice_getDefaultPlaybackDevice}) {
        VoiceDevice* device = nullptr;
        // An empty mode falls back to the default mode, which here is file.
        ASSERT_EQ(fallback("", &device), ok);
        EXPECT_EQ(std::string(device->id), folder_);
        freeDevice(device);
    }
}

TEST_F(SoundApiTest, BadModesDevicesAndArgumentsAreRefusedAndWriteNothing) {
    VoiceDevice** list = nullptr;
    VoiceDevice* device = nullptr;
    char* mode = nullptr;
    {
        // An unknown mode may be one of PortAudio's: this starts it.
        const LeaksOfAlsaPlugins ignored;
        EXPECT_EQ(voice_getCaptureDeviceList("no such mode", &list), code(VOICE_ERR_INVALID_MODE));
    }
    EXPECT_EQ(voice_getDefaultPlaybackDevice("no such mode", &device), code(VOICE_ERR_INVALID_MODE));
    EXPECT_EQ(voice_getCaptureDeviceList("file", nullptr), code(VOICE_ERR_INVALID_ARGUMENT));
    EXPECT_EQ(voice_getDefaultCaptureMode(nullptr), code(VOICE_ERR_INVALID_ARGUMENT));
    // The out-parameters of the refused calls stay null.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(mode, nullptr);
    EXPECT_EQ(voice_openCaptureDevice(handler_, "no such mode", nullptr), code(VOICE_ERR_INVALID_MODE));
    // A folder that does not exist is no device.
    EXPECT_EQ(voice_openPlaybackDevice(handler_, "file", "/no/such/folder"), code(VOICE_ERR_NO_DEVICE));
    // handler_ + 1 was never spawned, so it names no handler.
    EXPECT_EQ(voice_openCaptureDevice(handler_ + 1, "file", nullptr), code(VOICE_ERR_INVALID_HANDLER));
    EXPECT_EQ(voice_activateCaptureDevice(handler_ + 1), code(VOICE_ERR_INVALID_HANDLER));
}

// Boolean settings take exactly "true" or "false". volume_modifier takes a number with a decimal
// point: -49 and 6 pass, while -101 and 31 are refused. Unknown names are invalid properties, and
// a null name or null value is an invalid argument.
TEST_F(SoundApiTest, SettingsAcceptTheirValuesOnly) {
    const struct {
        bool preProcessor;
        const char* name;
        const char* value;
        unsigned expected;
    } cases[] = {
        {true, "agc", "true", ok},
        {true, "agc", "false", ok},
        {true, "vad", "false", ok},
        {true, "vad", "true", ok},
        {true, "agc", "yes", code(VOICE_ERR_INVALID_ARGUMENT)},
        {true, "agc", "", code(VOICE_ERR_INVALID_ARGUMENT)},
        {true, "denoise", "true", code(VOICE_ERR_INVALID_PROPERTY)},
        {true, "agc", nullptr, code(VOICE_ERR_INVALID_ARGUMENT)},
        {false, "volume_modifier", "-6.0", ok},
        {false, "volume_modifier", "-40.0", ok},
        {false, "volume_modifier", "6.0", ok},
        {false, "volume_modifier", "-49.0", ok},
        {false, "volume_modifier", "-6,0", code(VOICE_ERR_INVALID_ARGUMENT)},
        {false, "volume_modifier", "loud", code(VOICE_ERR_INVALID_ARGUMENT)},
        {false, "volume_modifier", "", code(VOICE_ERR_INVALID_ARGUMENT)},
        {false, "volume_modifier", "-101.0", code(VOICE_ERR_INVALID_ARGUMENT)},
        {false, "volume_modifier", "31", code(VOICE_ERR_INVALID_ARGUMENT)},
        {false, "volume", "0.0", code(VOICE_ERR_INVALID_PROPERTY)},
        {false, nullptr, "0.0", code(VOICE_ERR_INVALID_ARGUMENT)},
    };
    for (const auto& c : cases) {
        const unsigned result = c.preProcessor ? voice_setPreProcessorConfigValue(handler_, c.name, c.value)
                                               : voice_setPlaybackConfigValue(handler_, c.name, c.value);
        EXPECT_EQ(result, c.expected) << (c.name ? c.name : "null") << " " << (c.value ? c.value : "null");
    }
    EXPECT_EQ(voice_setPlaybackConfigValue(handler_ + 1, "volume_modifier", "0.0"), code(VOICE_ERR_INVALID_HANDLER));
}

TEST_F(SoundApiTest, CaptureDeviceOpensActivatesOnceDeactivatesAndCloses) {
    // Activation needs an open device and reports a repeat as VOICE_OK_NO_CHANGE; deactivation
    // does the same.
    EXPECT_EQ(voice_activateCaptureDevice(handler_), code(VOICE_ERR_DEVICE_NOT_OPEN));
    ASSERT_EQ(voice_openCaptureDevice(handler_, "", nullptr), ok);
    EXPECT_EQ(voice_openCaptureDevice(handler_, "", nullptr), code(VOICE_ERR_DEVICE_ALREADY_OPEN));
    EXPECT_EQ(voice_activateCaptureDevice(handler_), ok);
    EXPECT_EQ(voice_activateCaptureDevice(handler_), code(VOICE_OK_NO_CHANGE));
    EXPECT_EQ(voice_deactivateCaptureDevice(handler_), ok);
    EXPECT_EQ(voice_deactivateCaptureDevice(handler_), code(VOICE_OK_NO_CHANGE));
    EXPECT_EQ(voice_activateCaptureDevice(handler_), ok);
    // Closes while the device is still active.
    EXPECT_EQ(voice_closeCaptureDevice(handler_), ok);
    EXPECT_EQ(voice_closeCaptureDevice(handler_), ok) << "closing what is closed is no error";
    EXPECT_EQ(voice_activateCaptureDevice(handler_), code(VOICE_ERR_DEVICE_NOT_OPEN));
}

TEST_F(SoundApiTest, PlaybackFileGrowsWithSilenceAndIsCompleteOnClose) {
    ASSERT_EQ(voice_openPlaybackDevice(handler_, "file", folder_.c_str()), ok);
    EXPECT_EQ(voice_openPlaybackDevice(handler_, "", nullptr), code(VOICE_ERR_DEVICE_ALREADY_OPEN));
    // Sleeps past a second so that the header has been rewritten at least once while the file is
    // open.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto whileOpen = soundcheck::readWav(path("playback.wav"));
    // 480 samples is one 10 ms block.
    EXPECT_GE(whileOpen.size(), 480u) << "the header is rewritten at least every second";
    ASSERT_EQ(voice_closePlaybackDevice(handler_), ok);
    const auto closed = soundcheck::readWav(path("playback.wav"));
    EXPECT_GE(closed.size(), whileOpen.size());
    // 44 header bytes plus two bytes per mono sample: after the close, the header's data size
    // matches what the file holds.
    EXPECT_EQ(std::filesystem::file_size(path("playback.wav")), 44 + 2 * closed.size());
    // Nothing was played, so the file holds only silence.
    EXPECT_EQ(soundcheck::rms(closed, 0, closed.size()), 0.0);
}

TEST_F(SoundApiTest, PlayedFileIsHeardOnTheDefaultDevice) {
    soundcheck::writeWav(path("cue.wav"), soundcheck::tone(700, 0.2, 6000));
    ASSERT_EQ(voice_openPlaybackDevice(handler_, "", nullptr), ok);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(voice_playSoundFile(path("cue.wav").c_str(), VOICE_SOUND_SYNC), ok);
    // A sync play returns only once the cue's 0.2 s has nearly passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190)) << "sync waits";
    ASSERT_EQ(voice_closePlaybackDevice(handler_), ok);
    const auto played = soundcheck::readWav(path("playback.wav"));
    // The cue is 0.2 s long, which is 20 blocks of 480 samples. The loudest run above an RMS of
    // 1000 should be that cue, and its pitch is measured over just those blocks.
    const soundcheck::Run run = soundcheck::loudestRun(played, 1000);
    EXPECT_NEAR(static_cast<double>(run.blocks), 20, 1);
    EXPECT_NEAR(soundcheck::dominantFrequency(played, run.first * 480, run.blocks * 480), 700, 10);
}

TEST_F(SoundApiTest, PlayedFileIsHeardInTheEarItIsPlacedIn) {
    soundcheck::writeWav(path("cue.wav"), soundcheck::tone(700, 0.2, 6000));
    ASSERT_EQ(voice_openPlaybackDevice(handler_, "", nullptr), ok);
    // VOICE_SOUND_RIGHT places the cue in the right channel. The playback file turns stereo, and
    // the left channel stays below an RMS of 10 in every block, so it has no run.
    ASSERT_EQ(voice_playSoundFile(path("cue.wav").c_str(), VOICE_SOUND_SYNC | VOICE_SOUND_RIGHT), ok);
    ASSERT_EQ(voice_closePlaybackDevice(handler_), ok);
    std::vector<int16_t> left, right;
    ASSERT_TRUE(soundcheck::readStereoWav(path("playback.wav"), left, right)) << "a sound in one ear makes it stereo";
    EXPECT_NEAR(static_cast<double>(soundcheck::loudestRun(right, 1000).blocks), 20, 1);
    EXPECT_EQ(soundcheck::loudestRun(left, 10).blocks, 0u);
}

TEST_F(SoundApiTest, PlayedFileIsHeardWhereTheVoicePlays) {
    // The voice plays on another device than the default: so do the cues.
    const std::string headset = soundcheck::makeTempFolder("zelm-headset");
    soundcheck::writeWav(path("cue.wav"), soundcheck::tone(700, 0.2, 6000));
    // The headset folder is opened directly, so the default folder must get no playback.wav.
    ASSERT_EQ(voice_openPlaybackDevice(handler_, "file", headset.c_str()), ok);
    ASSERT_EQ(voice_playSoundFile(path("cue.wav").c_str(), VOICE_SOUND_SYNC), ok);
    ASSERT_EQ(voice_closePlaybackDevice(handler_), ok);
    EXPECT_NEAR(static_cast<double>(soundcheck::loudestRun(soundcheck::readWav(headset + "/playback.wav"), 1000).blocks),
                20, 1);
    EXPECT_FALSE(std::filesystem::exists(path("playback.wav"))) << "nothing opened the default device";
    std::filesystem::remove_all(headset);
}

TEST_F(SoundApiTest, ACueTheDeviceCannotTakeIsRefusedAndKeepsNoSlot) {
    // Sixteen voices fill the device's stream: a cue finds no room, says so,
    // and plays once a voice has left.
    soundcheck::writeWav(path("cue.wav"), soundcheck::tone(700, 0.05, 6000));
    std::vector<VoiceHandlerId> voices = {handler_};
    // The fixture's handler and fifteen more make sixteen voices.
    while (voices.size() < 16) {
        VoiceHandlerId more = 0;
        ASSERT_EQ(voice_spawnNewServerConnectionHandler(0, &more), ok);
        voices.push_back(more);
    }
    for (VoiceHandlerId voice : voices)
        ASSERT_EQ(voice_openPlaybackDevice(voice, "", nullptr), ok);
    // With all sixteen voices in the stream, the cue is refused as a device failure.
    EXPECT_EQ(voice_playSoundFile(path("cue.wav").c_str(), VOICE_SOUND_SYNC), code(VOICE_ERR_DEVICE_FAILED));
    // Closing one voice frees a place, and the same cue then plays.
    ASSERT_EQ(voice_closePlaybackDevice(voices.back()), ok);
    EXPECT_EQ(voice_playSoundFile(path("cue.wav").c_str(), VOICE_SOUND_SYNC), ok);
    // The results are ignored here, because the last voice is closed already.
    for (VoiceHandlerId voice : voices)
        voice_closePlaybackDevice(voice);
}

TEST_F(SoundApiTest, LoopedFilePlaysUntilStopped) {
    soundcheck::writeWav(path("loop.wav"), soundcheck::tone(500, 0.05, 6000));
    // No playback device is open, so the cue goes to the default device, which is the folder's
    // playback.wav.
    ASSERT_EQ(voice_playSoundFile(path("loop.wav").c_str(), VOICE_SOUND_ASYNC | VOICE_SOUND_LOOP), ok);
    // 400 ms is about eight passes of the 50 ms loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(voice_stopSoundFiles(), ok);
    // The player let the device go: the file is complete.
    const auto played = soundcheck::readWav(path("playback.wav"));
    const soundcheck::Run run = soundcheck::loudestRun(played, 1000);
    EXPECT_GE(run.blocks, 20u) << "more than the 5 blocks of one pass";
}

TEST_F(SoundApiTest, StoppingOneFileLeavesTheOthersPlaying) {
    soundcheck::writeWav(path("hiss.wav"), soundcheck::tone(500, 0.05, 6000));
    soundcheck::writeWav(path("cue.wav"), soundcheck::tone(900, 0.05, 6000));
    ASSERT_EQ(voice_playSoundFile(path("hiss.wav").c_str(), VOICE_SOUND_ASYNC | VOICE_SOUND_LOOP), ok);
    ASSERT_EQ(voice_playSoundFile(path("cue.wav").c_str(), VOICE_SOUND_ASYNC | VOICE_SOUND_LOOP), ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Stopping by path ends only hiss.wav, so the 900 Hz cue keeps looping.
    ASSERT_EQ(voice_stopSoundFile(path("hiss.wav").c_str()), ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(voice_stopSoundFiles(), ok);
    const auto played = soundcheck::readWav(path("playback.wav"));
    ASSERT_GE(played.size(), 4800u);
    // The last tenth of a second: the other loop alone.
    EXPECT_NEAR(soundcheck::dominantFrequency(played, played.size() - 4800, 4800), 900, 10);
    // A null path is refused.
    EXPECT_EQ(voice_stopSoundFile(nullptr), code(VOICE_ERR_INVALID_ARGUMENT));
}

TEST_F(SoundApiTest, SoundFileCallsRefuseBadRequests) {
    EXPECT_EQ(voice_playSoundFile(nullptr, VOICE_SOUND_ASYNC), code(VOICE_ERR_INVALID_ARGUMENT));
    // Looping needs VOICE_SOUND_ASYNC; LOOP alone is refused.
    EXPECT_EQ(voice_playSoundFile(path("x.wav").c_str(), VOICE_SOUND_LOOP), code(VOICE_ERR_INVALID_ARGUMENT));
    EXPECT_EQ(voice_playSoundFile(path("x.wav").c_str(), 16), code(VOICE_ERR_INVALID_ARGUMENT));
    // One ear or the other, not both.
    EXPECT_EQ(voice_playSoundFile(path("x.wav").c_str(), VOICE_SOUND_ASYNC | VOICE_SOUND_LEFT | VOICE_SOUND_RIGHT),
              code(VOICE_ERR_INVALID_ARGUMENT));
    // x.wav does not exist either, yet those calls fail on their flags, so flags are checked
    // before the file. A well-formed request for a missing file gives VOICE_ERR_SOUND_FILE.
    EXPECT_EQ(voice_playSoundFile(path("missing.wav").c_str(), VOICE_SOUND_ASYNC), code(VOICE_ERR_SOUND_FILE));
}

TEST(SoundWithoutFolder, RealDevicesAreTheDefaultMode) {
    // Without the folder variable, the default capture mode is a real one, not file.
    unsetenv("ZELM_AUDIO_DIR");
    const VoiceEvents events = EventLog::record();
    ASSERT_EQ(voice_initClientLib(&events, nullptr, 0, nullptr, ""), ok);
    char* mode = nullptr;
    {
        // The guard covers the call that may start PortAudio, as in the test above.
        const LeaksOfAlsaPlugins ignored;
        ASSERT_EQ(voice_getDefaultCaptureMode(&mode), ok);
        EXPECT_NE(take(mode), "file");
    }
    VoiceDevice** devices = nullptr;
    // The list of a null mode is walked to its null end, and each device is freed.
    ASSERT_EQ(voice_getPlaybackDeviceList(nullptr, &devices), ok);
    for (VoiceDevice** d = devices; *d; ++d) freeDevice(*d);
    voice_freeMemory(devices);
    EXPECT_EQ(voice_destroyClientLib(), ok);
}

// A sound file is read once and kept: a cue played for every transmission
// is not read again, unless the file changed.
TEST_F(SoundApiTest, APlayedFileIsKeptUntilItChanges) {
    const std::string cue = path("cue.wav");
    soundcheck::writeWav(cue, soundcheck::tone(700, 0.1, 6000));
    // The first write's dates are kept so they can be put back on the second write.
    struct stat written {};
    ASSERT_EQ(stat(cue.c_str(), &written), 0);
    ASSERT_EQ(voice_openPlaybackDevice(handler_, "", nullptr), ok);
    ASSERT_EQ(voice_playSoundFile(cue.c_str(), VOICE_SOUND_SYNC), ok);
    // Other bytes in the same file, of the same size and date: the kept
    // sound plays.
    soundcheck::writeWav(cue, soundcheck::tone(700, 0.1, 0));
    // The silent rewrite has the same duration and so the same size. Putting back the first
    // write's access and modification dates makes it look unchanged, so the kept loud sound plays
    // again.
    const timespec dates[2] = {written.st_atim, written.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, cue.c_str(), dates, 0), 0);
    ASSERT_EQ(voice_playSoundFile(cue.c_str(), VOICE_SOUND_SYNC), ok);
    // Its date changed: read again, and silent.
    const timespec later[2] = {{written.st_atim.tv_sec + 1, 0}, {written.st_mtim.tv_sec + 1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, cue.c_str(), later, 0), 0);
    ASSERT_EQ(voice_playSoundFile(cue.c_str(), VOICE_SOUND_SYNC), ok);
    ASSERT_EQ(voice_closePlaybackDevice(handler_), ok);
    const auto played = soundcheck::readWav(path("playback.wav"));
    std::size_t loudBlocks = 0;
    for (std::size_t at = 0; at + 480 <= played.size(); at += 480)
        loudBlocks += soundcheck::rms(played, at, 480) > 1000 ? 1 : 0;
    // Two loud plays of 0.1 s make 20 blocks, and the third play, read anew, adds none. Had the
    // second play been read again, the count would be 10.
    EXPECT_NEAR(static_cast<double>(loudBlocks), 20, 2);
}
