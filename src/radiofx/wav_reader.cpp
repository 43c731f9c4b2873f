/*
 * Turns WAV files into sound tables in three steps. ReadSoundFile loads the whole file into
 * memory. ParseWav16 finds the format and data chunks inside those bytes. SampleFromWav converts
 * the little-endian values and hands the first channel to sample::setFromPcm. SampleFromWavFile
 * runs all three and fills `why` when a file is refused; it returns a table, possibly an empty
 * one, on every path.
 */
#include "radiofx/wav_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Sound files are seconds long; anything far larger is not one of ours.
constexpr off_t MAX_FILE_BYTES = 64L * 1024 * 1024;

// Builds the value byte by byte, so the result does not depend on the host's byte order.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IsId(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

}  // namespace

bool ParseWav16(const uint8_t* bytes, size_t size, WavPcm16* out) {
    // The 12-byte header must be present before its two ids are compared.
    if (size < 12 || !IsId(bytes, "RIFF") || !IsId(bytes + 8, "WAVE"))
        return false;
    bool haveFormat = false;
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t at = 12;
    // Runs while a whole 8-byte chunk header remains. `at` never passes size (see the check on
    // next), so the subtraction cannot wrap.
    while (size - at >= 8) {
        const uint8_t* chunk = bytes + at;
        const uint32_t chunkSize = Le32(chunk + 4);
        const size_t body = at + 8;
        // Compared against size - body rather than by adding body + chunkSize, so a huge claimed
        // size cannot overflow the sum.
        if (chunkSize > size - body)
            return false;  // the chunk claims more bytes than the file has
        if (IsId(chunk, "fmt ")) {
            // The bits-per-sample field sits at offset 14, so 16 bytes are needed to read it.
            if (chunkSize < 16)
                return false;
            channels = Le16(bytes + body + 2);
            rate = Le32(bytes + body + 4);
            bits = Le16(bytes + body + 14);
            haveFormat = true;
        } else if (IsId(chunk, "data")) {
            // A data chunk before its format is refused, and so are zero channels, which would
            // divide by zero just below.
            if (!haveFormat || bits != 16 || channels == 0)
                return false;
            out->frames = bytes + body;
            // For example, 192000 data bytes in stereo give 48000 frames; a partial trailing frame
            // is dropped.
            out->frameCount = chunkSize / (2u * channels);
            out->channels = channels;
            out->sampleRate = rate;
            return true;
        }
        // Chunks are padded to an even length.
        const size_t next = body + chunkSize + (chunkSize & 1u);
        // An odd-sized chunk whose padding byte lies past the end is refused too.
        if (next > size)
            return false;
        at = next;
    }
    return false;
}

std::unique_ptr<sample> SampleFromWav(const uint8_t* bytes, size_t size, float level) {
    auto table = std::make_unique<sample>(level);
    WavPcm16 wav;
    // Only 48000 Hz is accepted, since tables are played one value per voice sample.
    if (!ParseWav16(bytes, size, &wav) || wav.sampleRate != 48000)
        return table;
    // Converted from little-endian bytes once, at load time; the table takes
    // the first value of each frame (the left channel of a stereo file).
    const size_t valueCount = static_cast<size_t>(wav.frameCount) * wav.channels;
    std::vector<int16_t> values(valueCount);
    for (size_t i = 0; i < valueCount; ++i)
        values[i] = static_cast<int16_t>(Le16(wav.frames + 2 * i));
    // A stride of `channels` picks the first value of each frame.
    table->setFromPcm(values.data(), static_cast<int32_t>(wav.frameCount), wav.channels);
    return table;
}

bool ReadSoundFile(const char* path, std::vector<uint8_t>& bytes, std::string& why) {
    bytes.clear();
    why.clear();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // No file is no refusal: its sound is simply not there.
        why = errno == ENOENT ? "" : "cannot open it";
        return false;
    }
    struct stat info {};
    // On a refusal `bytes` stays empty, so the read loop below does nothing and the descriptor is
    // still closed.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = "not a regular file";
    else if (info.st_size > MAX_FILE_BYTES)
        why = "larger than 64 MiB";
    else
        bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        // End of file (the file shrank) or an error ends the loop; the size check below then
        // reports it.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    if (!why.empty() || done != bytes.size()) {
        if (why.empty())
            why = "cannot read it";
        bytes.clear();
        return false;
    }
    return true;
}

std::unique_ptr<sample> SampleFromWavFile(const char* path, float level, std::string& why) {
    std::vector<uint8_t> bytes;
    if (!ReadSoundFile(path, bytes, why))
        return SampleFromWav(nullptr, 0, level);  // why stays empty for a missing file
    std::unique_ptr<sample> table = SampleFromWav(bytes.data(), bytes.size(), level);
    // Also reached for a well-formed file at another rate, or one with an empty data chunk.
    if (!table || table->length == 0)
        why = "not a 16-bit PCM WAV file at 48000 Hz";
    return table;
}
