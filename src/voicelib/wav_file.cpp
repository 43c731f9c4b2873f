/*
 * Reads a WAV file into mono 16-bit samples at kSampleRate, and writes a growing 16-bit PCM WAV
 * file whose header can be rewritten at any time. Reading loads the whole regular file, walks the
 * RIFF chunks to fmt and then data, averages the channels into mono, and resamples by linear
 * interpolation. WavWriter writes samples with pwrite just past the fixed-size header at offsets
 * taken from dataBytes_, so the header at offset 0 can be rewritten on its own. makeStereo turns
 * what has been written into two equal channels in place, and close writes the final header.
 */
#include "wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "audio_format.h"

namespace voicelib {

namespace {

// A WAV data chunk cannot count more; the playback file stops growing there
// (about 12 hours of sound).
constexpr uint64_t kMaxDataBytes = 0xffffffffu - kWavHeaderSize;
// Sound files are seconds long; anything far larger is not one to play.
constexpr off_t kMaxFileBytes = 64L * 1024 * 1024;

// These little-endian helpers give the same bytes whatever the host's byte order.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// data points into the file's byte vector and is valid only while that vector lives.
struct PcmFormat {
    uint16_t channels = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    std::size_t dataBytes = 0;
};

bool parseChunks(const std::vector<uint8_t>& file, PcmFormat& format, std::string& why) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        why = "not a WAV file";
        return false;
    }
    bool haveFormat = false;
    std::size_t pos = 12;
    // Each chunk header needs 8 bytes; a trailing fragment shorter than that ends the walk.
    while (pos + 8 <= file.size()) {
        const uint8_t* chunk = file.data() + pos;
        const std::size_t size = le32(chunk + 4);
        const std::size_t available = file.size() - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A fmt chunk that is shorter than 16 bytes, or cut off by the end of the file, ends
            // the walk, and the file is reported as having no sound data.
            if (size < 16 || available < 16) break;
            const uint16_t tag = le16(chunk + 8);
            format.channels = le16(chunk + 10);
            format.rate = le32(chunk + 12);
            const uint16_t bits = le16(chunk + 22);
            // 0xFFFE is WAVE_FORMAT_EXTENSIBLE, which plain PCM files also use.
            if ((tag != 1 && tag != 0xfffe) || bits != 16 || format.channels < 1 || format.channels > 2 ||
                format.rate < 8000 || format.rate > 192000) {
                why = "not 16-bit PCM of one or two channels";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            // A header still being written may count less or more than is there.
            format.data = chunk + 8;
            format.dataBytes = size < available ? size : available;
            return true;
        }
        // RIFF pads odd-sized chunks to an even length; for example, a chunk of size 5 at pos puts
        // the next chunk at pos + 14.
        pos += 8 + size + (size & 1);
    }
    why = "no sound data in the file";
    return false;
}

// The whole file, if it is a regular file of sane size: opened without
// waiting, so a FIFO or a device put in its place is refused at once.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = path + " is not a regular file";
    } else if (info.st_size > kMaxFileBytes) {
        why = path + " is larger than 64 MiB";
    } else {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // got starts at 1 so the loop runs. The loop stops at end of file or on an error, so a
        // file that shrank after fstat is reported as unreadable.
        ssize_t got = 1;
        while (done < bytes.size() && (got = ::read(fd, bytes.data() + done, bytes.size() - done)) > 0)
            done += static_cast<std::size_t>(got);
        if (done != bytes.size()) why = "cannot read " + path;
    }
    ::close(fd);
    return why.empty();
}

}  // namespace

bool readWavFile(const std::string& path, std::vector<int16_t>& samples, std::string& why) {
    std::vector<uint8_t> file;
    // why is cleared first because readWholeFile reports success only by leaving why empty.
    why.clear();
    if (!readWholeFile(path, file, why)) return false;
    PcmFormat format;
    if (!parseChunks(file, format, why)) return false;
    // Trailing bytes that do not make up a whole frame are dropped.
    const std::size_t frames = format.dataBytes / (2u * format.channels);
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (uint16_t c = 0; c < format.channels; ++c) {
            sum += static_cast<int16_t>(le16(format.data + 2 * (i * format.channels + c)));
        }
        mono[i] = sum / static_cast<float>(format.channels);
    }
    // step is the number of input frames per output sample; for example, a file at twice
    // kSampleRate gives a step of 2, so output takes every other mono frame and outCount is half
    // of frames.
    const double step = static_cast<double>(format.rate) / kSampleRate;
    // With no frames, outCount is 0 and the result is an empty but successful read.
    const auto outCount = static_cast<std::size_t>(static_cast<double>(frames) / step);
    samples.resize(outCount);
    for (std::size_t i = 0; i < outCount; ++i) {
        const double at = static_cast<double>(i) * step;
        const auto left = static_cast<std::size_t>(at);
        // At the last frame there is nothing to the right, so the value is held rather than read
        // past the end.
        const std::size_t right = left + 1 < frames ? left + 1 : left;
        const auto fraction = static_cast<float>(at - static_cast<double>(left));
        const float value = mono[left] + (mono[right] - mono[left]) * fraction;
        samples[i] = clampSample(static_cast<int32_t>(value));
    }
    return true;
}

void makeWavHeader(uint32_t dataBytes, uint8_t out[kWavHeaderSize], int channels) {
    const auto frameBytes = static_cast<uint16_t>(2 * channels);
    std::memcpy(out, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    put32(out + 4, 36 + dataBytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);  // PCM
    put16(out + 22, static_cast<uint16_t>(channels));
    put32(out + 24, kSampleRate);
    put32(out + 28, kSampleRate * frameBytes);
    put16(out + 32, frameBytes);
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, dataBytes);
}

// The file is truncated and its header is written at once, so it reads as an empty mono WAV file
// from the start.
bool WavWriter::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    dataBytes_ = 0;
    channels_ = 1;
    return updateHeader();
}

bool WavWriter::append(const int16_t* samples, std::size_t count) {
    if (fd_ < 0) return false;
    const std::size_t bytes = count * sizeof(int16_t);
    // Appends that would push the data past what the header's 32-bit counts can hold are refused.
    if (dataBytes_ + bytes > kMaxDataBytes) return false;
    // Samples are little-endian on every machine we build for.
    if (::pwrite(fd_, samples, bytes, static_cast<off_t>(kWavHeaderSize + dataBytes_)) !=
        static_cast<ssize_t>(bytes)) {
        return false;
    }
    // dataBytes_ grows only on a full write, so a failed append leaves the next one writing to the
    // same offset. The header is not updated here; readers see the new length only after
    // updateHeader or close.
    dataBytes_ += bytes;
    return true;
}

bool WavWriter::updateHeader() {
    if (fd_ < 0) return false;
    uint8_t header[kWavHeaderSize];
    // The cast cannot lose bits, because append and makeStereo keep dataBytes_ within
    // kMaxDataBytes.
    makeWavHeader(static_cast<uint32_t>(dataBytes_), header, channels_);
    return ::pwrite(fd_, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

bool WavWriter::makeStereo() {
    // Returns true at once when the file is already stereo, and false when it is closed or when
    // doubling the data would exceed the limit.
    if (fd_ < 0 || channels_ == 2 || 2 * dataBytes_ > kMaxDataBytes) return fd_ >= 0 && channels_ == 2;
    // Meanwhile the file holds nothing a reader could take for sound.
    const uint64_t written = dataBytes_;
    dataBytes_ = 0;
    if (!updateHeader()) return false;
    // From the end backwards: each piece lands at or past where it was
    // read, so nothing is overwritten before it is read.
    constexpr uint64_t kPiece = 4096;
    int16_t mono[kPiece];
    int16_t stereo[2 * kPiece];
    // end counts mono samples. Example: with 10000 samples, piece 5904..10000 is read from byte
    // 11808 of the data and written at byte 23616, then 1808..5904, then 0..1808. If any piece
    // fails, the header still says there is no data and channels_ stays 1.
    for (uint64_t end = written / 2; end > 0;) {
        const uint64_t begin = end > kPiece ? end - kPiece : 0;
        const auto count = static_cast<std::size_t>(end - begin);
        if (::pread(fd_, mono, 2 * count, static_cast<off_t>(kWavHeaderSize + 2 * begin)) !=
            static_cast<ssize_t>(2 * count)) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            stereo[2 * i] = mono[i];
            stereo[2 * i + 1] = mono[i];
        }
        if (::pwrite(fd_, stereo, 4 * count, static_cast<off_t>(kWavHeaderSize + 4 * begin)) !=
            static_cast<ssize_t>(4 * count)) {
            return false;
        }
        end = begin;
    }
    dataBytes_ = 2 * written;
    channels_ = 2;
    return updateHeader();
}

void WavWriter::close() {
    if (fd_ < 0) return;
    updateHeader();
    ::close(fd_);
    // Marking the descriptor closed makes every later call except open return without doing
    // anything.
    fd_ = -1;
}

}  // namespace voicelib
