// The voice library's WAV reader (capture files and cues) over any file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_format.h"
#include "wav_file.h"

namespace {

// The reader takes a path: each input is written to one file of our own.
const std::string& inputPath() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_voice_wav_file." +
               std::to_string(getpid()) + ".wav";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    std::vector<int16_t> samples;
    std::string why;
    const bool read = voicelib::readWavFile(inputPath(), samples, why);
    std::remove(inputPath().c_str());
    // At most every 16-bit value of the file, stretched from 8 kHz to 48 kHz.
    if (read && samples.size() > size / 2 * (voicelib::kSampleRate / 8000) + 1) std::abort();
    if (!read && why.empty()) std::abort();
    return 0;
}
