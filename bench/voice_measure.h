#pragma once
// What the voice benchmarks share: connections to a bench server, the
// talker's push-to-talk, click trains to capture and their arrival in a
// playback file, percentiles and the process's CPU share.

#include <cstdint>
#include <string>
#include <vector>

#include "bench_server.h"
#include "voice_lib.h"

namespace voicemeasure {

constexpr int kRate = 48000;

// Starts the library with a status handler the helpers below wait on;
// with showPaths, the connections' lines about their voice path are printed;
// onCaptured, when given, sees every captured block.
void startLibrary(bool showPaths = false,
                  void (*onCaptured)(VoiceHandlerId, short*, int, int, int*) = nullptr);
// Times a sound server's playback stream ran dry, as the library reported
// them when the streams closed.
unsigned underruns();
// How often a playback stream's queue grew as it ran dry, and the longest
// it grew to (0: it never grew).
unsigned playbackQueueGrowths();
int longestPlaybackQueue();
// What the library said of its sound threads' real-time priority: how many
// of those that asked got it, and its line for the first refused (else for
// the first).
std::string soundThreadPriority();
// A connection to the server (or a relay in front of it) at `port`, its
// voice over `transport` ("auto" or "tcp"); 0 when it did not come up
// within 20 s.
VoiceHandlerId connect(const BenchServer& server, unsigned port, const char* identity, const char* nick,
                       const char* transport = "auto");
// A talker on the server's first port whose capture device plays a train
// of clicks (one every `period` samples) from folderA/capture.wav, and a
// listener at listenerPort (the server's, or a relay's) whose playback
// device writes folderB/playback.wav; the times at which the two files
// began. False (with a line on stderr) when either did not connect.
struct Pair {
    VoiceHandlerId talker = 0, listener = 0;
    std::string folderA, folderB;
    double captureStart = 0, playbackStart = 0;
};
bool connectPair(const BenchServer& server, unsigned listenerPort, int period, Pair& pair);
// Push-to-talk on or off.
void setInput(VoiceHandlerId handler, bool active);

// The monotonic time in seconds around a call, taken as the middle.
double timedCall(void (*call)(void*), void* context);
template <class Call>
double timed(Call&& call) {
    return timedCall([](void* c) { (*static_cast<Call*>(c))(); }, &call);
}
double now();

double processCpuSeconds();
// Process CPU over seconds of wall time, as a share of one core.
double cpuShare(double seconds);
double percentile(std::vector<double> values, double p);

// `count` clicks (5 ms of 2 kHz), one every `period` samples.
std::vector<int16_t> clicks(std::size_t count, int period);

// A click found in the playback: when it was heard and how long after the
// click of the capture that precedes it (both in seconds), and that click's
// index in the capture file's train.
struct Arrival {
    double heard = 0;
    double latency = 0;
    long click = 0;
};
// Each onset after a quiet stretch of the playback, against the capture's
// click train of `period` samples started at captureStart.
std::vector<Arrival> arrivals(const std::vector<int16_t>& played, double captureStart, double playbackStart,
                              int period);

}  // namespace voicemeasure
