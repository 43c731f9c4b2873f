#pragma once
// The wave-out player: streams 16-bit mono 48 kHz sound to an output in 20
// blocks of 8192 bytes. The writer fills the current block, queues it when
// it is full and waits while every block is queued; the output's "block
// done" notices give blocks back. One writer thread (the capture thread);
// open and close on the GUI thread.

#include "sidetone/wave_device.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace sidetone {

constexpr int WAVE_BLOCK_COUNT = 20;
constexpr uint32_t WAVE_BLOCK_SIZE = 8192;  // 4096 samples, about 85 ms
constexpr size_t WAVE_ALLOCATION = WAVE_BLOCK_COUNT * (sizeof(WaveHeader) + WAVE_BLOCK_SIZE);
static_assert(WAVE_ALLOCATION == 164480, "20 headers and 20 blocks in one allocation");

class WaveOutPlayer {
public:
    explicit WaveOutPlayer(std::unique_ptr<WaveDevice> device);
    ~WaveOutPlayer();
    WaveOutPlayer(const WaveOutPlayer&) = delete;
    WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

    // The 20 headers and blocks, zeroed, headers pointing at their blocks;
    // null (and logged) when memory is short.
    WaveHeader* allocateBlocks();
    bool openWaveOutDevice();
    // Capture thread. Never allocates; waits (in 10 ms sleeps, bounded) only
    // while every block is queued.
    void WriteAudio(const char* data, int byteCount);
    // Output thread: a block came back.
    static void OnWaveOutDone(void* instance);
    // Waits (bounded) for the queued blocks, then releases everything. A
    // partly filled block is dropped.
    void CloseWaveOut();

    // How the writer and CloseWaveOut wait between polls; tests replace it.
    std::function<void(int ms)> sleep;

    // For tests and the bench.
    int FreeBlocks() const { return waveFreeBlocks.load(); }
    int CurrentBlock() const { return waveCurrentBlock; }
    const WaveHeader& Header(int block) const { return headers_[block]; }

private:
    void PrepareHeader(WaveHeader& header);
    void UnprepareHeader(WaveHeader& header);
    // Polls `polls` times at most for a free block.
    bool WaitForFreeBlock(int polls);

    std::unique_ptr<WaveDevice> device_;
    bool open_ = false;
    char* waveBlocks = nullptr;
    WaveHeader* headers_ = nullptr;  // the start of waveBlocks
    // Changed only under waveLock; the writer's wait reads it without.
    std::atomic<int> waveFreeBlocks{WAVE_BLOCK_COUNT};
    int waveCurrentBlock = 0;
    std::mutex waveLock;
    // The output stopped giving blocks back: writes are dropped, without
    // waiting again, until it gives one back.
    bool stalled_ = false;
};

}  // namespace sidetone
