#pragma once
// Operations on a block of signed 16-bit mono samples, in place. None of them
// allocates; every result is clamped to -32768..32767.

#include <cstdint>

// Multiplies by 10^(dB/20) (single precision), truncating toward zero.
void ApplyGainDb(int16_t* buffer, int32_t count, float db);

// Raises the block by two thirds of its headroom in dB (a block peaking at
// 4096 gains 12.04 dB); a block already at full scale is left alone.
void Normalize(int16_t* buffer, int32_t count);

// Look-ahead RMS compressor (3 ms ahead over a 1 ms window, attack 0.1 ms,
// release 300 ms) whose envelope starts afresh for every block.
void Compress(int16_t* buffer, int32_t count);

// The soft-clipping cubic curve: 16384 -> 28672, 0 -> 0, -16384 -> -28672.
int16_t CubicCurve(int16_t v);

// How many times Overdrive applies the curve at `level`: max(1, ceil((level - 1) / 10)).
int OverdriveCount(int32_t level);

// The curve, then OverdriveCount(level) - 1 times -9 dB and the curve.
// The first call for a count makes a table (128 KiB per application, up to
// 1 ms of work); PrepareOverdrive makes them ahead of the audio path.
void Overdrive(int32_t level, int16_t* buffer, int32_t count);

// Makes the overdrive's tables for every signal strength at this "fuzz" setting.
void PrepareOverdrive(int32_t fuzzCount);
