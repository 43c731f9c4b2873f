#pragma once
// What the voice benchmarks share: two bench clients on the bench server,
// and mouth-to-ear latency measured with clicks.

#include <cstdint>
#include <vector>

#include "bench_server.h"
#include "voice_lib.h"

namespace measures {

constexpr int kRate = 48000;
constexpr int kClickPeriod = kRate * 3 / 10;  // a click every 300 ms

// Starts the library and connects two clients, "Bench-A" and "Bench-B", to
// the server; false when either did not connect.
bool connectPair(const BenchServer& server, VoiceHandlerId& a, VoiceHandlerId& b);
void setInput(VoiceHandlerId handler, bool active);

// count clicks (5 ms of 2 kHz), one every kClickPeriod samples.
std::vector<int16_t> clicks(std::size_t count);
// Latencies in ms of the clicks found in `played`: each onset after a quiet
// stretch, against the click spoken before it. Times in seconds: when the
// first click was spoken, and when the first played sample was heard.
std::vector<double> latencies(const std::vector<int16_t>& played, double captureStart, double playbackStart);
double percentile(std::vector<double> values, double p);

}  // namespace measures
