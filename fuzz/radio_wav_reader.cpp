// The radio sound's WAV reader (sound tables) over any bytes.
#include <cstdint>
#include <cstdlib>

#include "radiofx/sample.h"
#include "radiofx/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WavPcm16 pcm;
    if (ParseWav16(data, size, &pcm)) {
        // What it found lies wholly inside the bytes.
        const size_t bytes = static_cast<size_t>(pcm.frameCount) * pcm.channels * 2;
        if (pcm.channels == 0 || pcm.frames < data || pcm.frames > data + size ||
            bytes > static_cast<size_t>(data + size - pcm.frames)) {
            std::abort();
        }
    }
    const auto table = SampleFromWav(data, size, 0.5f);
    if (!table || table->length < 0 || static_cast<size_t>(table->length) > size / 2) std::abort();
    int16_t block[480] = {};
    table->mix(block, 480, 0);
    return 0;
}
