#pragma once
// How much sound a sound server's playback stream keeps queued ahead of
// what is heard. The shorter the queue, the sooner a received voice is
// heard; but a stream runs dry whenever its thread is held up for longer
// than the queue lasts (a loaded or virtual machine). So the queue starts
// short and grows by a step each time the stream runs dry, up to the
// longest, which rides over the hold-ups of a busy machine. Five minutes of
// playing without running dry take it a step back, so that one bad moment
// does not cost the rest of the evening.

#include <cstdint>

namespace voicelib {

class PlaybackQueue {
public:
    // PipeWire's pulse server sizes the queue itself: never shorter than a
    // quantum of its graph and two requests. A size asked for later is
    // worked out afresh without the quantum, and comes out shorter, not
    // longer: there the queue stays at the shortest.
    explicit PlaybackQueue(bool pipewire);

    // The stream's buffer to ask for, in bytes of two-channel sound: the
    // whole queue (with the server's own part) and the piece the server
    // asks for.
    uint32_t targetBytes() const;
    uint32_t requestBytes() const;
    int targetMilliseconds() const { return targetMs_; }

    // What the server granted: often less than asked for, and more on a
    // sink with a long latency of its own (a Bluetooth headset's, 25 ms and
    // a codec block). True when the whole queue's length changed.
    bool grant(uint32_t targetBytes, uint32_t requestBytes);
    int grantedMilliseconds() const;
    uint32_t grantedRequestBytes() const { return grantedRequest_; }
    // The server's queue is longer than the longest asked for.
    bool grantedBeyondLongest() const;

    // The stream ran dry: one step longer, unless it is the longest
    // already, the server grants more than the longest anyway, or it has
    // just grown. True when it grew.
    bool grow();
    // The stream played a block without running dry. True when the queue
    // has just shrunk by a step.
    bool played();

private:
    int calmBlocks_ = 0;  // played since the queue last changed or ran dry
    int sinceGrowth_;     // played since it last grew, up to the settling time
    int targetMs_;
    int longestMs_;
    uint32_t grantedTarget_;  // none yet: 0
    uint32_t grantedRequest_;
};

}  // namespace voicelib
