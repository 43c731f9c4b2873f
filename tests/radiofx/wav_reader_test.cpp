// The WAV reader: canonical files, files walked by chunk, and files that must
// be refused without reading beyond their bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "radiofx/wav_reader.h"
#include "test_signals.h"

namespace {

// Writes the low byte first, and Put32 writes the low half first, so 0x12345678 becomes the bytes
// 78 56 34 12, the little-endian order WAV uses.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutId(std::vector<uint8_t>& out, const char* id) {
    out.insert(out.end(), id, id + 4);
}

// The defaults describe the canonical 44-byte header: 12 bytes of RIFF header, a 24-byte format
// chunk and the 8-byte data chunk header.
struct WavShape {
    uint16_t channels = 1;
    uint32_t rate = 48000;
    uint16_t bits = 16;
    uint32_t formatSize = 16;    // 16 or 18 (with the extension size field)
    bool listChunkFirst = false; // an extra chunk before "fmt "
    int64_t dataSizeDelta = 0;   // the data size field minus the true size
    size_t cutBytes = 0;         // bytes cut from the end of the file
};

// A WAV image holding `values` (interleaved when channels > 1).
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& values, const WavShape& shape) {
    std::vector<uint8_t> out;
    PutId(out, "RIFF");
    Put32(out, 0);  // the RIFF size, patched below
    PutId(out, "WAVE");
    // The LIST chunk's odd size of 5 is followed by a pad byte, so the reader has to round chunk
    // sizes up to even to reach the format chunk.
    if (shape.listChunkFirst) {
        PutId(out, "LIST");
        Put32(out, 5);
        out.insert(out.end(), {'I', 'N', 'F', 'O', 'x', 0});  // 5 bytes and the pad byte
    }
    PutId(out, "fmt ");
    Put32(out, shape.formatSize);
    Put16(out, 1);
    Put16(out, shape.channels);
    Put32(out, shape.rate);
    Put32(out, shape.rate * shape.channels * shape.bits / 8);
    Put16(out, shape.channels * shape.bits / 8);
    Put16(out, shape.bits);
    if (shape.formatSize == 18)
        Put16(out, 0);
    PutId(out, "data");
    // The size field is the true byte count plus the delta, wrapped to 32 bits. A positive delta
    // claims bytes the file lacks, and -1 leaves an odd count.
    Put32(out, static_cast<uint32_t>(static_cast<int64_t>(values.size() * 2) + shape.dataSizeDelta));
    for (int16_t v : values)
        Put16(out, static_cast<uint16_t>(v));
    // The RIFF size is patched before the cut, so a cut image still claims its full length.
    const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    // cutBytes must not exceed the image size.
    out.resize(out.size() - shape.cutBytes);
    return out;
}

// Values climb by 37 modulo 60000 and are shifted into -30000 .. 29999, so neighbours differ and a
// wrong channel or offset shows up.
std::vector<int16_t> Ramp(size_t count) {
    std::vector<int16_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<int16_t>((i * 37) % 60000 - 30000);
    return values;
}

struct LoadCase {
    const char* name;
    WavShape shape;
    bool loads;
};

class WavLoad : public ::testing::TestWithParam<LoadCase> {};

// Whatever the shape, a table is either the file's first channel, each value
// times the level, or empty.
TEST_P(WavLoad, GivesFirstChannelOrEmptyTable) {
    const LoadCase& c = GetParam();
    const size_t frames = 1000;
    const std::vector<int16_t> values = Ramp(frames * c.shape.channels);
    const std::vector<uint8_t> image = MakeWav(values, c.shape);
    // Loads at level 0.5, so each expected value is the first-channel value halved and converted
    // to int16_t.
    const auto table = SampleFromWav(image.data(), image.size(), 0.5f);
    if (!c.loads) {
        EXPECT_EQ(table->length, 0);
        EXPECT_TRUE(table->Data().empty());
        return;
    }
    ASSERT_EQ(table->length, static_cast<int32_t>(frames));
    for (size_t i = 0; i < frames; ++i)
        ASSERT_EQ(table->Data()[i], static_cast<int16_t>(values[i * c.shape.channels] * 0.5f)) << i;
}

WavShape Shape(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t formatSize, bool list,
               int64_t dataSizeDelta, size_t cut) {
    WavShape s;
    s.channels = channels;
    s.rate = rate;
    s.bits = bits;
    s.formatSize = formatSize;
    s.listChunkFirst = list;
    s.dataSizeDelta = dataSizeDelta;
    s.cutBytes = cut;
    return s;
}

// The 44.1 kHz, 8-bit and zero-channel files are refused. cut_in_format keeps 24 of 2044 bytes,
// ending four bytes into the format chunk's body. lying_huge_data_size makes the size field 2000 +
// 0xFFFFFFFF - 2000, the largest 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Shapes, WavLoad,
    ::testing::Values(LoadCase{"mono", Shape(1, 48000, 16, 16, false, 0, 0), true},
                      LoadCase{"stereo_left", Shape(2, 48000, 16, 16, false, 0, 0), true},
                      LoadCase{"format_18", Shape(1, 48000, 16, 18, false, 0, 0), true},
                      LoadCase{"chunk_before_format", Shape(1, 48000, 16, 16, true, 0, 0), true},
                      LoadCase{"rate_44100", Shape(1, 44100, 16, 16, false, 0, 0), false},
                      LoadCase{"bits_8", Shape(1, 48000, 8, 16, false, 0, 0), false},
                      LoadCase{"truncated_data", Shape(1, 48000, 16, 16, false, 0, 100), false},
                      LoadCase{"lying_data_size", Shape(1, 48000, 16, 16, false, 1000000, 0), false},
                      LoadCase{"lying_huge_data_size", Shape(1, 48000, 16, 16, false, 0xFFFFFFFFll - 2000, 0), false},
                      LoadCase{"cut_in_format", Shape(1, 48000, 16, 16, false, 0, 2000 + 20), false},
                      LoadCase{"zero_channels", Shape(0, 48000, 16, 16, false, 0, 0), false}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// A data size of 19 bytes holds nine whole 16-bit values, and the odd last byte is dropped.
TEST(WavLoad, OddDataSizeDropsTheHalfValue) {
    WavShape shape;
    shape.dataSizeDelta = -1;
    const std::vector<uint8_t> image = MakeWav(Ramp(10), shape);
    EXPECT_EQ(SampleFromWav(image.data(), image.size(), 1.0f)->length, 9);
}

// Halving gives 500.5, -500.5, 1.5 and -1.5, and the expected results show each is cut toward zero
// rather than rounded.
TEST(WavLoad, LevelTruncatesTowardZero) {
    const std::vector<uint8_t> image = MakeWav({1001, -1001, 3, -3}, WavShape{});
    const auto table = SampleFromWav(image.data(), image.size(), 0.5f);
    EXPECT_EQ(table->Data(), (std::vector<int16_t>{500, -500, 1, -1}));
}

// In the canonical layout 'RIFF' sits at offset 0, 'WAVE' at 8 and 'data' at 36. Every prefix
// shorter than the 44-byte header gives an empty table, the empty prefix included.
TEST(WavLoad, HeaderIdsAreChecked) {
    std::vector<uint8_t> image = MakeWav(Ramp(10), WavShape{});
    std::vector<uint8_t> noRiff = image;
    noRiff[0] = 'X';
    std::vector<uint8_t> noWave = image;
    noWave[8] = 'X';
    std::vector<uint8_t> noData = image;
    noData[36] = 'X';  // the data chunk's id: no data chunk is found
    for (const auto* bad : {&noRiff, &noWave, &noData})
        EXPECT_EQ(SampleFromWav(bad->data(), bad->size(), 1.0f)->length, 0);
    for (size_t cut = 0; cut < 44; ++cut)
        EXPECT_EQ(SampleFromWav(image.data(), cut, 1.0f)->length, 0) << cut;
}

// The refused table must leave the buffer as it was under both mix and copyTo.
TEST(WavLoad, EmptyTableLeavesBufferUnchanged) {
    WavShape shape;
    shape.rate = 44100;
    const std::vector<uint8_t> image = MakeWav(Ramp(10), shape);
    const auto table = SampleFromWav(image.data(), image.size(), 1.0f);
    std::vector<int16_t> buffer = Ramp(480);
    const std::vector<int16_t> before = buffer;
    table->mix(buffer.data(), 480, 0);
    table->copyTo(buffer.data(), 480);
    EXPECT_EQ(buffer, before);
}

// 96000 values are two seconds at 48 kHz. A missing file gives an empty table without setting a
// reason.
TEST(WavFile, ReadsFileAndMissingFileIsEmpty) {
    const std::vector<int16_t> values = Ramp(96000);
    const std::vector<uint8_t> image = MakeWav(values, WavShape{});
    const std::string path = ::testing::TempDir() + "radiofx_mono.wav";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), file), image.size());
    std::fclose(file);
    std::string why;
    const auto table = SampleFromWavFile(path.c_str(), 1.0f, why);
    EXPECT_EQ(table->Data(), values);
    EXPECT_EQ(why, "");
    std::remove(path.c_str());
    EXPECT_EQ(SampleFromWavFile(path.c_str(), 1.0f, why)->length, 0);
    EXPECT_EQ(why, "");  // no file is no refusal
}

// What someone may put where a sound file belongs: refused at once, with
// the reason, and never waited on.
TEST(WavFile, OnlyARegularFileOfSaneSizeIsRead) {
    const std::string folder = ::testing::TempDir() + "radiofx_hostile";
    std::filesystem::create_directories(folder);
    const std::string fifo = folder + "/fifo.wav", huge = folder + "/huge.wav", dir = folder + "/dir.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FILE* file = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // 65 << 20 bytes is 65 MiB, just past the 64 MiB limit, and truncate makes the file that size
    // without writing the bytes.
    ASSERT_EQ(truncate(huge.c_str(), 65 << 20), 0);
    std::filesystem::create_directories(dir);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {{fifo, "not a regular file"}, {dir, "not a regular file"}, {huge, "larger than 64 MiB"}};
    // Each path is refused with its reason and no bytes. The fifo is refused without blocking,
    // although no writer ever opens it.
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string why;
        EXPECT_FALSE(ReadSoundFile(c.path.c_str(), bytes, why)) << c.path;
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(bytes.empty());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
