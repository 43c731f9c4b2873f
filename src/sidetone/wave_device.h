#pragma once
// The audio output the wave-out player streams to: a device that takes
// whole blocks in order, plays them at real-time pace and gives each one back
// with a "block done" notice from a thread of its own.

#include <cstdint>
#include <string>

namespace sidetone {

// One block as the player and the device share it. 32 bytes, so that the 20
// headers and 20 blocks make one allocation of 164480 bytes.
struct WaveHeader {
    char* data;
    uint32_t bufferLength;
    uint32_t flags;       // WHDR_*
    uint64_t user;        // the player's count of bytes written into the block
    WaveHeader* next;     // the device's queue link while queued
};
static_assert(sizeof(WaveHeader) == 32, "headers are packed with their blocks in one allocation");

constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// Called on the device's own thread after a block has played (or was
// returned by Reset). It must only count: no device call from inside it.
using WaveDoneCallback = void (*)(void* instance);

class WaveDevice {
public:
    virtual ~WaveDevice() = default;
    // Opens the output for 16-bit mono PCM at 48000 Hz. GUI thread.
    virtual bool Open(WaveDoneCallback done, void* instance) = 0;
    // Queues a prepared block (the header stays the caller's). Any thread;
    // takes only a short lock.
    virtual void Write(WaveHeader* header) = 0;
    // Returns every queued block unplayed, each with its notice.
    virtual void Reset() = 0;
    // Stops the output; no notice comes after it returns. GUI thread.
    virtual void Close() = 0;
    // Plays from now on where the playback device the player chose (by the
    // voice library's name for it) plays; outputs that cannot choose keep
    // theirs. GUI thread.
    virtual void ChooseOutput(const std::string&) {}
};

}  // namespace sidetone
