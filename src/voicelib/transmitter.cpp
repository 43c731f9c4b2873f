#include "transmitter.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "encoder_plan.h"
#include "voice_packet.h"

namespace voicelib {

namespace {
constexpr int kSendingFlag = 2;
// What fits a voice packet after its header.
constexpr opus_int32 kMaxOpusBytes = static_cast<opus_int32>(kMaxVoicePacketSize - kMaxVoiceHeaderSize);
}  // namespace

Transmitter::Transmitter(const Reporter& reporter, int wakeFd) : reporter_(reporter), wakeFd_(wakeFd) {
    int error = OPUS_OK;
    encoder_ = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) encoder_ = nullptr;
    preprocessor_ = speex_preprocess_state_init(kBlockSamples, kSampleRate);
    if (!preprocessor_) return;
    // Only gain control is wanted: the noise suppressor, on by default,
    // would colour the radio voice.
    int off = 0;
    speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_DENOISE, &off);
    // speexdsp's own target leaves active speech near -29 dBFS, faint
    // against the hiss and hum added on the way in; this one brings speech
    // captured between -35 and -10 dBFS to about -18 dBFS. Speech that
    // quiet needs 17 dB; the cap keeps the noise of pauses from rising more
    // than 20 dB. speexdsp's rates (+12 dB/s, -40 dB/s) settle within the
    // first phrase.
    spx_int32_t target = kAgcTarget;
    speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC_TARGET, &target);
    spx_int32_t maxGainDb = kAgcMaxGainDb;
    speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &maxGainDb);
}

Transmitter::~Transmitter() {
    if (encoder_) opus_encoder_destroy(encoder_);
    if (preprocessor_) speex_preprocess_state_destroy(preprocessor_);
}

void Transmitter::applySettings() {
    const bool agc = agcWanted_.load();
    if (agc != agc_) {
        int value = agc ? 1 : 0;
        speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC, &value);
        agc_ = agc;
    }
    vad_ = vadWanted_.load();
}

// Applies the gain control to work_; true while the block is speech or its
// hang-over lasts (always without "vad"). Speech is judged by level: a
// push-to-talk radio wants no more than a gate against silence.
bool Transmitter::detectsSpeech() {
    if (agc_) speex_preprocess_run(preprocessor_, work_);
    if (!vad_) return true;
    double energy = 0;
    for (const int16_t sample : work_) energy += static_cast<double>(sample) * sample;
    if (energy > kVadThreshold * kVadThreshold * kBlockSamples) speechHangover_ = kVadHangoverBlocks;
    if (speechHangover_ == 0) return false;
    --speechHangover_;
    return true;
}

bool Transmitter::captured(const int16_t* block) {
    if (!valid()) return false;
    applySettings();
    std::memcpy(work_, block, sizeof work_);
    // The gain control and the speech gate run only while push-to-talk is
    // on: an idle radio costs a copy per block, and the gain picks up where
    // the last transmission left it instead of drifting up on room noise.
    const bool pressed = inputActive_.load();
    const bool speech = pressed && detectsSpeech();
    const bool linked = reporter_.status() == VOICE_STATUS_ESTABLISHED;
    const bool sending = linked && speech;
    const VoiceEvents& events = reporter_.events();
    if (events.onCapturedVoiceData) {
        // The handler gets its own copy: what it does to it (a sidetone
        // scaled to the intercom volume) must not change what is sent.
        std::memcpy(shown_, work_, sizeof shown_);
        int flags = sending ? kSendingFlag : 0;
        events.onCapturedVoiceData(reporter_.handler(), shown_, kBlockSamples, 1, &flags);
    }
    if (sending) {
        if (!transmitting_) startTransmission();
        encodeBlock(work_, false);
    } else if (transmitting_) {
        encodeBlock(work_, true);
    }
    return pressed || transmitting_;
}

void Transmitter::finish() {
    if (!transmitting_) return;
    std::fill(std::begin(work_), std::end(work_), 0);
    encodeBlock(work_, true);
}

void Transmitter::startTransmission() {
    const EncoderPlan plan = planEncoder(maxBandwidth_.load());
    framesPerPacket_ = plan.framesPerPacket;
    framesHeld_ = 0;
    opus_encoder_ctl(encoder_, OPUS_RESET_STATE);
    // Constant bitrate: the server's limit is a hard one.
    opus_encoder_ctl(encoder_, OPUS_SET_VBR(0));
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(plan.bitrate));
    transmitting_ = true;
}

// Adds a block to the packet being built and sends the packet once full, or
// at once (padded with silence) when it ends the transmission.
void Transmitter::encodeBlock(const int16_t* block, bool terminator) {
    std::memcpy(packetPcm_ + framesHeld_ * kBlockSamples, block, kBlockSamples * sizeof(int16_t));
    ++framesHeld_;
    if (framesHeld_ < framesPerPacket_ && !terminator) return;
    const int samples = framesPerPacket_ * kBlockSamples;
    std::fill(packetPcm_ + framesHeld_ * kBlockSamples, packetPcm_ + samples, 0);
    framesHeld_ = 0;
    const int size = opus_encode(encoder_, packetPcm_, samples, opus_, kMaxOpusBytes);
    if (size < 0) {
        reporter_.log(VOICE_LOG_ERROR, "Opus cannot encode: %s", opus_strerror(size));
    } else {
        queuePacket(opus_, size, terminator);
    }
    sequence_ += static_cast<uint64_t>(framesPerPacket_);
    if (terminator) transmitting_ = false;
}

void Transmitter::queuePacket(const uint8_t* opus, int size, bool terminator) {
    uint16_t index;
    if (!pool_.take(index)) {
        // The connection thread is not keeping up; the listeners' jitter
        // buffers cover the gap.
        return;
    }
    VoicePacketSlot& packet = pool_.at(index);
    packet.sequence = sequence_;
    packet.frames = static_cast<uint16_t>(framesPerPacket_);
    packet.terminator = terminator;
    packet.size = static_cast<uint16_t>(writeClientVoice(sequence_, terminator, opus, static_cast<std::size_t>(size),
                                                         packet.bytes, sizeof packet.bytes));
    queue_.push(index);
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

}  // namespace voicelib
