#pragma once
// One handler's transmit path. On its capture stream's thread, every 10 ms
// block is shown to onCapturedVoiceData; while push-to-talk is on it is
// first pre-processed (speexdsp's automatic gain; a level gate as voice
// detection) and, while the handler sends, Opus-encoded into voice packets. The packets cross to the connection thread through a queue of
// pool indices (the one hand-off of this path), and the connection thread
// is woken through its eventfd.

#include <opus/opus.h>
#include <speex/speex_preprocess.h>

#include <atomic>

#include "audio_format.h"
#include "packet_pool.h"
#include "reporter.h"
#include "shared_stream.h"
#include "stream_waker.h"

namespace voicelib {

class Transmitter : public CaptureClient {
public:
    Transmitter(const Reporter& reporter, int wakeFd);
    ~Transmitter();
    Transmitter(const Transmitter&) = delete;
    Transmitter& operator=(const Transmitter&) = delete;

    // False when the encoder or pre-processor could not be made.
    bool valid() const { return encoder_ && preprocessor_; }

    // ---- capture stream thread ----
    // True while push-to-talk is on or a transmission is still to be ended.
    bool captured(const int16_t* block) override;

    // ---- any thread; taken up at the next block ----
    void setAgc(bool on) { agcWanted_.store(on); }
    void setVad(bool on) { vadWanted_.store(on); }
    // Pressing wakes the capture device, which may rest while no key is held.
    void setInputActive(bool active) {
        inputActive_.store(active);
        if (active) waker_.wake();
    }
    // The waker of the capture stream it is attached to (null: none).
    void setWaker(std::shared_ptr<StreamWaker> waker) { waker_.set(std::move(waker)); }
    void setMaxBandwidth(uint32_t bitsPerSecond) { maxBandwidth_.store(bitsPerSecond); }

    // ---- the caller that detached this from its stream ----
    // Ends a transmission cut off by the detach with a terminator packet.
    void finish();

    // ---- connection thread ----
    // Passes each queued packet to send(const VoicePacketSlot&), oldest first.
    template <class Send>
    void drain(Send&& send);

private:
    void applySettings();
    bool detectsSpeech();
    void startTransmission();
    void encodeBlock(const int16_t* block, bool terminator);
    void queuePacket(const uint8_t* opus, int size, bool terminator);

    static constexpr std::size_t kPoolSize = 32;  // 320 ms of 10 ms packets
    // A transmission lasts this long past the last speech the detector
    // heard, so words are not clipped.
    static constexpr int kVadHangoverBlocks = 30;
    // Block level (RMS) that counts as speech: about -40 dB of full scale,
    // above the noise of a quiet room's microphone.
    static constexpr double kVadThreshold = 330.0;
    // Gain control: speexdsp's loudness target (measured: active speech
    // comes out at -18 dBFS) and its largest gain in dB.
    static constexpr int kAgcTarget = 28000;
    static constexpr int kAgcMaxGainDb = 20;

    const Reporter& reporter_;
    const int wakeFd_;
    OpusEncoder* encoder_ = nullptr;
    SpeexPreprocessState* preprocessor_ = nullptr;

    std::atomic<bool> agcWanted_{false};
    std::atomic<bool> vadWanted_{false};
    std::atomic<bool> inputActive_{false};
    std::atomic<uint32_t> maxBandwidth_{0};
    WakerSlot waker_;

    // Owned by the capture stream's thread.
    bool agc_ = false;
    bool vad_ = false;
    int speechHangover_ = 0;
    bool transmitting_ = false;
    int framesPerPacket_ = 1;
    int framesHeld_ = 0;
    uint64_t sequence_ = 0;
    int16_t work_[kBlockSamples] = {};
    int16_t shown_[kBlockSamples] = {};
    int16_t packetPcm_[kMaxPacketSamples] = {};
    uint8_t opus_[kMaxVoicePacketSize] = {};  // room to spare: encodes stop short of it

    PacketPool<kPoolSize> pool_;
    SpscRing<uint16_t, kPoolSize> queue_;
};

template <class Send>
void Transmitter::drain(Send&& send) {
    uint16_t index;
    while (queue_.pop(index)) {
        send(pool_.at(index));
        pool_.give(index);
    }
}

}  // namespace voicelib
