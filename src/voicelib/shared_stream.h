#pragma once
// One running device, shared by every handler (and the sound player) that
// opened it: a capture block goes to each attached capture client, and a
// playback block is the sum of what each attached playback client mixes in.
//
// A device that rests while no client has use for it is woken through the
// stream's waker: a client that is about to need it again wakes it.
//
// Clients attach and detach on callers' threads under mutex_, which the
// stream's thread also holds for one block: so once detach returns, the
// client is no longer called and may be destroyed.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio_format.h"
#include "sound_backend.h"
#include "stream_waker.h"

namespace voicelib {

class CaptureClient {
public:
    // One captured block (kBlockSamples), on the stream's thread; true while
    // the client wants more (its key is held, or a transmission is ending).
    virtual bool captured(const int16_t* block) = 0;

protected:
    ~CaptureClient() = default;
};

// One block of what the playback clients play, by the ear it is heard in.
struct PlaybackMix {
    int32_t both[kBlockSamples];
    int32_t left[kBlockSamples];
    int32_t right[kBlockSamples];
    // A client places its sound in one ear (even while it is silent), so
    // that sound in both ears keeps its level from block to block.
    bool panned;

    int32_t* of(Ear ear) { return ear == Ear::Left ? left : ear == Ear::Right ? right : both; }
};

class PlaybackClient {
public:
    // Adds the client's sound for the next block to mix (kBlockSamples per
    // ear), on the stream's thread; true while it plays or has sound about
    // to play.
    virtual bool mixInto(PlaybackMix& mix) = 0;

protected:
    ~PlaybackClient() = default;
};

class SharedStream final : public BlockPump {
public:
    // Three radios and the sound player, with room to spare.
    static constexpr std::size_t kMaxClients = 16;

    SharedStream(Direction direction, std::string mode, std::string id)
        : direction_(direction), mode_(std::move(mode)), id_(std::move(id)) {}
    // Stops the device first.
    ~SharedStream() { device_.reset(); }

    Direction direction() const { return direction_; }
    const std::string& mode() const { return mode_; }
    const std::string& id() const { return id_; }
    // Starts the device through backend; VOICE_OK or why not.
    unsigned start(SoundBackend& backend, std::string& why);

    // False when the stream already has kMaxClients.
    bool attach(CaptureClient& client);
    bool attach(PlaybackClient& client);
    void detach(const CaptureClient& client);
    void detach(const PlaybackClient& client);

    std::shared_ptr<StreamWaker> waker() const { return waker_; }

    bool captured(const int16_t* block) override;
    Rendered render(int16_t* block, int channels) override;
    int wakeFd() const override { return waker_->fd(); }

private:
    const Direction direction_;
    const std::string mode_;
    const std::string id_;
    std::mutex mutex_;
    std::array<CaptureClient*, kMaxClients> captureClients_{};
    std::array<PlaybackClient*, kMaxClients> playbackClients_{};
    PlaybackMix mix_{};
    const std::shared_ptr<StreamWaker> waker_ = std::make_shared<StreamWaker>();
    std::unique_ptr<DeviceStream> device_;
};

}  // namespace voicelib
