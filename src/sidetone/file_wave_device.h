#pragma once
// The output of the file sound mode: every block played goes, at real-time
// pace, into FOLDER/sidetone.wav (16-bit mono 48 kHz), whose header counts
// what has been played so far. Only played blocks are written: the file is
// what the player would have heard, without the pauses between.

#include "sidetone/queued_wave_device.h"

#include <cstdio>
#include <string>

namespace sidetone {

class FileWaveDevice : public QueuedWaveDevice {
public:
    explicit FileWaveDevice(std::string folder);

protected:
    bool Start() override;
    void Play(const char* data, uint32_t bytes) override;
    void Stop() override;

private:
    void WriteHeader();

    const std::string path_;
    std::FILE* file_ = nullptr;
    uint32_t dataBytes_ = 0;
    Clock::time_point playedUntil_;
};

}  // namespace sidetone
