#pragma once
// How much sound a sound server's playback stream keeps queued ahead of
// what is heard. The shorter the queue, the sooner a received voice is
// heard; but a stream runs dry whenever its thread is held up for longer
// than the queue lasts (a loaded or virtual machine). So the queue starts
// short and grows by a step when the stream runs dry again soon after its
// last gap (the machine keeps holding it up), up to the longest, which
// rides over the hold-ups of a busy machine. A lone gap, a stall now and
// then, leaves it as it is: else a few such gaps would lengthen the delay
// of every voice for the rest of the evening. A minute of playing without
// running dry takes it a step back.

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

    // The stream ran dry: one step longer when it ran dry again within ten
    // seconds of its last gap, unless it is the longest already, the server
    // grants more than the longest anyway, or this is still the last gap
    // (reported again, or the queue refilling). True when it grew.
    bool grow();
    // The stream played a block without running dry. True when the queue
    // has just shrunk by a step.
    bool played();

private:
    int calmBlocks_ = 0;  // played since the queue last changed or ran dry
    int sinceDry_;        // played since the last gap began, up to the burst's window
    int targetMs_;
    int longestMs_;
    uint32_t grantedTarget_;  // none yet: 0
    uint32_t grantedRequest_;
};

}  // namespace voicelib
