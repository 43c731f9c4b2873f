/*
 * Tests the WAV code: the header fields written for 16-bit mono 48 kHz, a writer whose header lags
 * its data until updateHeader or close, a reader that converts other rates and channel counts and
 * refuses non-WAV input, and a writer switched to stereo partway through. Each fixture test works
 * in its own temporary folder, removed afterwards.
 */
#include "wav_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "sound_check.h"

using namespace voicelib;

namespace {

class WavFileTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = soundcheck::makeTempFolder("zelm-wav"); }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path(const char* name) const { return folder_ + "/" + name; }
    std::string folder_;
};

// Reads four bytes as a little-endian 32-bit number; the top byte is widened to uint32_t before
// its shift because a promoted int would carry values of 0x80 and above into the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

TEST(WavHeader, DescribesSixteenBitMonoAt48kHz) {
    uint8_t header[kWavHeaderSize];
    makeWavHeader(960, header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFF");
    // The RIFF size is the data size plus the 36 header bytes that follow the size field.
    EXPECT_EQ(le32(header + 4), 36u + 960u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header + 8), 8), "WAVEfmt ");
    EXPECT_EQ(le32(header + 16), 16u);
    EXPECT_EQ(header[20] | header[21] << 8, 1);  // PCM
    EXPECT_EQ(header[22] | header[23] << 8, 1);  // mono
    EXPECT_EQ(le32(header + 24), 48000u);
    // Byte rate is 48000 samples times 2 bytes; the next field, 2, is bytes per sample frame.
    EXPECT_EQ(le32(header + 28), 96000u);
    EXPECT_EQ(header[32] | header[33] << 8, 2);
    EXPECT_EQ(header[34] | header[35] << 8, 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header + 36), 4), "data");
    EXPECT_EQ(le32(header + 40), 960u);
}

TEST_F(WavFileTest, WriterHeaderNeverCountsMoreThanIsWritten) {
    WavWriter writer;
    ASSERT_TRUE(writer.open(path("out.wav")));
    EXPECT_TRUE(soundcheck::readWav(path("out.wav")).empty());
    const auto tone = soundcheck::tone(1000, 0.1, 8000);
    ASSERT_TRUE(writer.append(tone.data(), tone.size()));
    // Before the header is rewritten it still counts nothing.
    EXPECT_TRUE(soundcheck::readWav(path("out.wav")).empty());
    ASSERT_TRUE(writer.updateHeader());
    EXPECT_EQ(soundcheck::readWav(path("out.wav")), tone);
    ASSERT_TRUE(writer.append(tone.data(), tone.size()));
    writer.close();
    // Close rewrites the header, so both appends now count; the file holds two tones at 2 bytes a
    // sample, hence 4 bytes per tone sample after the header.
    EXPECT_EQ(soundcheck::readWav(path("out.wav")).size(), 2 * tone.size());
    struct stat info;
    ASSERT_EQ(stat(path("out.wav").c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), kWavHeaderSize + 4 * tone.size());
}

TEST_F(WavFileTest, ReaderMakesMono48kHzOfOtherFormats) {
    const auto tone = soundcheck::tone(500, 0.5, 10000);
    soundcheck::writeWav(path("mono.wav"), tone);
    std::vector<int16_t> samples;
    std::string why;
    ASSERT_TRUE(readWavFile(path("mono.wav"), samples, why)) << why;
    EXPECT_EQ(samples, tone);

    std::vector<int16_t> slow(12000);  // 0.5 s at 24 kHz of a 500 Hz tone
    // Taking every second sample halves the rate, so 12000 samples at 24 kHz last as long as the
    // original 0.5 s.
    for (std::size_t i = 0; i < slow.size(); ++i) slow[i] = tone[2 * i];
    soundcheck::writeWav(path("stereo24k.wav"), slow, 24000, 2);
    ASSERT_TRUE(readWavFile(path("stereo24k.wav"), samples, why)) << why;
    // Converted to 48 kHz mono, the 0.5 s becomes 24000 samples; pitch and loudness are then
    // checked loosely, within 10 Hz and 200 of RMS.
    EXPECT_EQ(samples.size(), 24000u);
    EXPECT_NEAR(soundcheck::dominantFrequency(samples, 0, samples.size()), 500, 10);
    EXPECT_NEAR(soundcheck::rms(samples, 0, samples.size()), soundcheck::rms(tone, 0, tone.size()), 200);
}

TEST_F(WavFileTest, ReaderRefusesWhatItCannotPlay) {
    std::vector<int16_t> samples;
    std::string why;
    EXPECT_FALSE(readWavFile(path("missing.wav"), samples, why));
    // A failure on a missing file must still say why.
    EXPECT_NE(why, "");
    FILE* text = std::fopen(path("text.wav").c_str(), "w");
    std::fputs("this is no sound at all, only words", text);
    std::fclose(text);
    EXPECT_FALSE(readWavFile(path("text.wav"), samples, why));
}

TEST_F(WavFileTest, WriterMadeStereoKeepsWhatItHeldInBothChannels) {
    WavWriter writer;
    ASSERT_TRUE(writer.open(path("out.wav")));
    // More than one piece of the rewrite, and not a whole number of them.
    const auto tone = soundcheck::tone(1000, 0.2, 8000);
    ASSERT_TRUE(writer.append(tone.data(), tone.size()));
    ASSERT_TRUE(writer.makeStereo());
    EXPECT_EQ(writer.channels(), 2);
    const int16_t pair[] = {100, -100};
    // After makeStereo an append takes interleaved left and right values, so this pair adds one
    // frame: 100 left, -100 right.
    ASSERT_TRUE(writer.append(pair, 2));
    writer.close();
    std::vector<int16_t> left, right;
    ASSERT_TRUE(soundcheck::readStereoWav(path("out.wav"), left, right));
    ASSERT_EQ(left.size(), tone.size() + 1);
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), left.begin()));
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), right.begin()));
    EXPECT_EQ(left.back(), 100);
    EXPECT_EQ(right.back(), -100);
}
