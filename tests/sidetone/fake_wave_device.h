/*
 * Stands in for a wave output whose blocks come back only when the test says so. Open stores the
 * done callback, its instance and the result to give. Write marks a header in-queue and records it
 * in both written (every block ever handed over) and queued (blocks still held). ReturnOldest and
 * Reset give blocks back oldest first, each marked done before the stored callback runs.
 */
#pragma once
// An output whose "block done" notices the test gives by hand.

#include "sidetone/wave_device.h"

#include <deque>
#include <vector>

class FakeWaveDevice : public sidetone::WaveDevice {
public:
    bool opens = true;
    bool returnAtOnce = false;  // every block comes back as soon as it is queued
    std::vector<sidetone::WaveHeader*> written;
    std::deque<sidetone::WaveHeader*> queued;
    int resets = 0;
    bool closed = false;

    bool Open(sidetone::WaveDoneCallback done, void* instance) override {
        done_ = done;
        instance_ = instance;
        return opens;
    }
    void Write(sidetone::WaveHeader* header) override {
        header->flags |= sidetone::WHDR_INQUEUE;
        written.push_back(header);
        queued.push_back(header);
        if (returnAtOnce)
            ReturnOldest();
    }
    void Reset() override {
        ++resets;
        while (!queued.empty())
            ReturnOldest();
    }
    void Close() override { closed = true; }

    // Needs Open to have run first, since the callback it calls is the one Open stored; the queue
    // must not be empty.
    void ReturnOldest() {
        sidetone::WaveHeader* header = queued.front();
        queued.pop_front();
        header->flags = (header->flags & ~sidetone::WHDR_INQUEUE) | sidetone::WHDR_DONE;
        done_(instance_);
    }

private:
    sidetone::WaveDoneCallback done_ = nullptr;
    void* instance_ = nullptr;
};
