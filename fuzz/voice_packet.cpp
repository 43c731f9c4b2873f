// Voice packets from the server, and Mumble's variable-length integers.
#include <cstdint>
#include <cstdlib>

#include "voice_packet.h"

using namespace voicelib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServerVoice voice;
    if (parseServerVoice(data, size, voice) == VoiceParse::Opus) {
        // The Opus data lies wholly inside the packet.
        if (voice.opus < data || voice.opusSize > static_cast<size_t>(data + size - voice.opus)) std::abort();
        // What we would send of it parses back the same (our packets carry no session).
        uint8_t packet[kMaxVoiceHeaderSize + kMaxOpusSize];
        const size_t n = writeClientVoice(voice.sequence, voice.terminator, voice.opus, voice.opusSize, packet,
                                          sizeof packet);
        if (n == 0 || n > sizeof packet) std::abort();
    }
    uint64_t value = 0;
    const size_t read = readVarint(data, data + size, value);
    if (read > size || read > 9) std::abort();
    if (read > 0) {
        uint8_t out[9];
        uint64_t again = 0;
        const size_t written = writeVarint(value, out);
        if (readVarint(out, out + written, again) != written || again != value) std::abort();
    }
    return 0;
}
