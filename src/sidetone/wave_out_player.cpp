/*
 * Feeds a WaveDevice from a fixed set of blocks held in a single allocation, with the headers
 * first. WriteAudio fills the current block, hands it over when full and waits for a block to come
 * back. waveFreeBlocks is decremented there and incremented in OnWaveOutDone on the device's
 * thread, both under waveLock. When no block comes back in time the player stalls and drops sound
 * until one does. CloseWaveOut lets the queue drain, takes back what is left and frees the
 * allocation.
 */
#include "sidetone/wave_out_player.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <wx/log.h>

namespace sidetone {

namespace {

// A healthy output gives a block back within one block's time (85 ms); after
// half a second it has stopped, and the capture thread must not hang on it.
constexpr int kWriterPolls = 50;
// Twenty queued blocks play in 1.7 s; the close waits a little longer,
// then takes them back unplayed.
constexpr int kClosePolls = 200;

}  // namespace

WaveOutPlayer::WaveOutPlayer(std::unique_ptr<WaveDevice> device)
    : sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      device_(std::move(device)) {}

WaveOutPlayer::~WaveOutPlayer() {
    CloseWaveOut();
}

WaveHeader* WaveOutPlayer::allocateBlocks() {
    char* memory = static_cast<char*>(std::calloc(1, WAVE_ALLOCATION));
    if (!memory) {
        wxLogMessage("allocateBlocks: Memory allocation error");
        return nullptr;
    }
    // Value-initialised placement new zeroes flags, user and next; calloc has already zeroed the
    // blocks.
    WaveHeader* headers = new (memory) WaveHeader[WAVE_BLOCK_COUNT]();
    char* blocks = memory + WAVE_BLOCK_COUNT * sizeof(WaveHeader);
    for (int i = 0; i < WAVE_BLOCK_COUNT; ++i) {
        headers[i].data = blocks + i * WAVE_BLOCK_SIZE;
        headers[i].bufferLength = WAVE_BLOCK_SIZE;
    }
    return headers;
}

bool WaveOutPlayer::openWaveOutDevice() {
    headers_ = allocateBlocks();
    if (!headers_)
        return false;
    waveBlocks = reinterpret_cast<char*>(headers_);
    waveFreeBlocks = WAVE_BLOCK_COUNT;
    waveCurrentBlock = 0;
    stalled_ = false;
    open_ = device_->Open(&WaveOutPlayer::OnWaveOutDone, this);
    if (!open_) {
        wxLogMessage("openWaveOutDevice: unable to open wave mapper device");
        std::free(waveBlocks);
        waveBlocks = nullptr;
        headers_ = nullptr;
    }
    return open_;
}

void WaveOutPlayer::WriteAudio(const char* data, int byteCount) {
    if (!open_ || byteCount <= 0)
        return;
    uint32_t n = static_cast<uint32_t>(byteCount);
    if (stalled_) {
        if (waveFreeBlocks == 0)
            return;  // still stalled: this sound is lost
        stalled_ = false;
        // Resuming moves past the block written before the stall and starts the next one empty.
        waveCurrentBlock = (waveCurrentBlock + 1) % WAVE_BLOCK_COUNT;
        headers_[waveCurrentBlock].user = 0;
    }
    WaveHeader* h = &headers_[waveCurrentBlock];
    while (n > 0) {
        if (h->flags & WHDR_PREPARED)
            UnprepareHeader(*h);
        const uint32_t room = WAVE_BLOCK_SIZE - static_cast<uint32_t>(h->user);
        // Strictly less: a write that exactly fills the block sends it now. With room for 192
        // bytes, a 960-byte write fills and sends the block, then puts the other 768 bytes into
        // the next one.
        if (n < room) {
            std::memcpy(h->data + h->user, data, n);
            h->user += n;
            return;
        }
        std::memcpy(h->data + h->user, data, room);
        h->bufferLength = WAVE_BLOCK_SIZE;
        PrepareHeader(*h);
        {
            // Before the write: the notice may come before Write returns.
            std::lock_guard<std::mutex> lock(waveLock);
            --waveFreeBlocks;
        }
        device_->Write(h);
        // Up to 50 polls of 10 ms: if no block comes back within about half a second, the player
        // is marked stalled and the rest of this write is lost.
        if (!WaitForFreeBlock(kWriterPolls)) {
            stalled_ = true;
            return;
        }
        waveCurrentBlock = (waveCurrentBlock + 1) % WAVE_BLOCK_COUNT;
        h = &headers_[waveCurrentBlock];
        h->user = 0;
        n -= room;
        data += room;
    }
}

void WaveOutPlayer::OnWaveOutDone(void* instance) {
    WaveOutPlayer* player = static_cast<WaveOutPlayer*>(instance);
    std::lock_guard<std::mutex> lock(player->waveLock);
    ++player->waveFreeBlocks;
}

void WaveOutPlayer::CloseWaveOut() {
    if (!open_)
        return;
    // Waits up to 2 s for every block to come back; Reset then returns the rest, each with its
    // notice.
    for (int polls = 0; waveFreeBlocks != WAVE_BLOCK_COUNT && polls < kClosePolls; ++polls)
        sleep(10);
    if (waveFreeBlocks != WAVE_BLOCK_COUNT)
        device_->Reset();
    device_->Close();  // no notice after this, whatever the output did
    for (int i = 0; i < WAVE_BLOCK_COUNT; ++i) {
        if (headers_[i].flags & WHDR_PREPARED)
            UnprepareHeader(headers_[i]);
    }
    std::free(waveBlocks);
    waveBlocks = nullptr;
    headers_ = nullptr;
    open_ = false;
}

void WaveOutPlayer::PrepareHeader(WaveHeader& header) {
    header.flags = (header.flags & ~WHDR_DONE) | WHDR_PREPARED;
}

void WaveOutPlayer::UnprepareHeader(WaveHeader& header) {
    if (!(header.flags & WHDR_INQUEUE))
        header.flags &= ~WHDR_PREPARED;
}

bool WaveOutPlayer::WaitForFreeBlock(int polls) {
    for (int count = 0; waveFreeBlocks == 0; ++count) {
        if (count >= polls)
            return false;
        sleep(10);
    }
    return true;
}

}  // namespace sidetone
