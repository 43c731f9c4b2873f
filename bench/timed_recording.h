#pragma once
// A two-channel recording of a sound server's source that knows when each
// of its samples was played, on the monotonic clock of voicemeasure::now().
// A recorder run as a process starts at a moment nobody knows to the
// millisecond; this one asks the server, as it reads, how far behind the
// source its reading is (for a sink's monitor: how far ahead of the sink's
// playing, a negative latency), and takes the median over the reads.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <vector>

namespace voicemeasure {

class TimedRecording {
public:
    TimedRecording() = default;
    TimedRecording(const TimedRecording&) = delete;
    TimedRecording& operator=(const TimedRecording&) = delete;
    ~TimedRecording();

    // Records `source` of the server in PULSE_SERVER; false when it cannot.
    bool start(const char* source);
    void stop();

    const std::vector<int16_t>& left() const { return left_; }
    const std::vector<int16_t>& right() const { return right_; }
    // When the first sample was played, in seconds of now(); 0 when the
    // server never told.
    double firstSampleAt() const;
    // How far the reads' estimates of it stray (10th to 90th percentile),
    // in seconds: the timing is no better than that.
    double timingSpread() const;

private:
    static void onRead(pa_stream* stream, std::size_t, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::vector<int16_t> left_, right_;
    std::vector<double> starts_;  // each read's estimate of firstSampleAt()
};

}  // namespace voicemeasure
